#pragma once

#include "core/flows/ClientApplication.h"
#include "foundation/settings_keys/SettingsBridge.h"
#include "foundation/settings_keys/SettingsKey.h"
#include "foundation/utils/OrderedSet.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace vardun::platform {
class Logger;
}

namespace vardun {

// The window-local preferences of session windows, shared with the sidebar
// and the session search.
struct SessionWindowKeys {
    static const SettingsKey<OrderedSet<Application>>& pinnedApplications();
    static const SettingsKey<OrderedSet<QString>>& pinnedClients();
    static const SettingsKey<OrderedSet<QString>>& pinnedRootHosts();
    static const SettingsKey<bool>& sessionSearchMatchCase();
    static const SettingsKey<bool>& sessionSearchMatchWord();
    static const SettingsKey<bool>& sessionSearchUseRegex();
    static const SettingsKey<bool>& sessionSearchFilteredOnly();
    static const SettingsKey<bool>& sessionSearchInRequestURL();
    static const SettingsKey<bool>& sessionSearchInRequestHeader();
    static const SettingsKey<bool>& sessionSearchInRequestBody();
    static const SettingsKey<bool>& sessionSearchInResponseHeader();
    static const SettingsKey<bool>& sessionSearchInResponseBody();
    static const SettingsKey<bool>& sessionSearchInWebSocket();
};

// The pinned client addresses that are IP addresses, trimmed, in order
// (duplicates that trimming makes stay).
QStringList loadPinnedClients();
// The pinned root hosts, trimmed, without empty ones, in order.
QStringList loadPinnedRootHosts();

// Requests that move the keyboard focus within one session window, and
// its width reports; the object is the session window concerned.
namespace SessionWindowNotification {
inline constexpr const char* focusFlowListRequested = "OSTFocusFlowListRequested";
inline constexpr const char* focusSearchBarRequested = "OSTFocusSearchBarRequested";
inline constexpr const char* flowsContainerWidthDidChange = "OSTFlowsContainerWidthDidChange";
// A window's tabs changed, or the tab in front; the object is the host.
inline constexpr const char* windowTabsDidChange = "OSTWindowTabsDidChange";
} // namespace SessionWindowNotification

// The session window's tabbing identifier (only windows that share it are
// tabs of one another) and the name its frame is saved under.
namespace SessionWindowIdentifier {
inline constexpr const char* tabbing = "OSTSessionWindow";
inline constexpr const char* frameAutosaveName = "SessionWindow";
} // namespace SessionWindowIdentifier

// The identifiers of the session window's toolbar items.
namespace SessionToolbarItem {
inline constexpr const char* toggleSidebar = "OSTToggleSidebar";
inline constexpr const char* sessionControlButton = "OSTSessionControlButton";
inline constexpr const char* sidebarSeparatorSpacing = "OSTSidebarSeparatorSpacing";
inline constexpr const char* primaryActionsGroup = "OSTPrimaryActionsGroup";
inline constexpr const char* statusPanelButton = "OSTStatusPanelButton";
inline constexpr const char* composeButton = "OSTComposeButton";
inline constexpr const char* searchBar = "OSTSearchBar";
inline constexpr const char* contentTabsGroup = "OSTContentTabsGroup";
inline constexpr const char* flowsContentTab = "OSTFlowsContentTab";
inline constexpr const char* galleryContentTab = "OSTGalleryContentTab";
inline constexpr const char* overviewContentTab = "OSTOverviewContentTab";
inline constexpr const char* listSelectionActionsGroup = "OSTListSelectionActionsGroup";
inline constexpr const char* starredButton = "OSTStarredButton";
inline constexpr const char* deleteButton = "OSTDeleteButton";
inline constexpr const char* toggleInfoBar = "OSTToggleInfoBar";
} // namespace SessionToolbarItem

// The content tabs of a session window.
enum class SessionContentTab { flows = 0, gallery = 1, overview = 2 };
// None for a raw value that names no tab.
std::optional<SessionContentTab> sessionContentTab(int rawValue);
inline int rawValue(SessionContentTab tab)
{
    return static_cast<int>(tab);
}

// The session window's logger (category "Default").
const platform::Logger& sessionWindowLog();

} // namespace vardun
