#pragma once

#include "foundation/settings_keys/AccessControlEntry.h"
#include "foundation/settings_keys/Appearances.h"
#include "foundation/settings_keys/ExternalProxySettings.h"
#include "foundation/settings_keys/IndentStyle.h"
#include "foundation/settings_keys/RangedInt.h"
#include "foundation/settings_keys/SessionOpeningBehavior.h"
#include "foundation/settings_keys/SettingsKey.h"

#include <memory>
#include <optional>
#include <vector>

namespace vardun {

// The application-wide settings keys. Each is created, and its default
// registered, the first time any code touches it (once, also when several
// threads touch it at the same moment). Window-local keys live with their
// windows.
struct Keys {
    static const SettingsKey<bool>& shownCopyURLHint();
    static const SettingsKey<bool>& overrideSystemProxySettingsOnLaunch();
    static const SettingsKey<bool>& showIconInMenubar();
    // The global shortcut that shows or hides Vardun, in QKeySequence's
    // portable text; none at first.
    static const SettingsKey<QString>& toggleVardun();
    static const SettingsKey<SessionOpeningBehavior>& sessionOpeningBehavior();
    static const SettingsKey<Appearances>& appAppearance();
    static const SettingsKey<FontSize>& tableFontSize();
    static const SettingsKey<bool>& useMonospacedFont();
    // "Menlo" by default, as preferences written elsewhere have it; where
    // the family is not installed the desktop's fixed-width font is drawn
    // (monospaceFontFamily).
    static const SettingsKey<QString>& editorFont();
    static const SettingsKey<FontSize>& editorFontSize();
    static const SettingsKey<IndentStyle>& editorIndentStyle();
    static const SettingsKey<IndentSize>& editorTabWidth();
    static const SettingsKey<IndentSize>& editorIndentWidth();
    static const SettingsKey<bool>& editorScrollBeyondLastLine();
    static const SettingsKey<QString>& viewerFont();
    static const SettingsKey<FontSize>& viewerFontSize();
    static const SettingsKey<IndentStyle>& viewerIndentStyle();
    static const SettingsKey<IndentSize>& viewerTabWidth();
    static const SettingsKey<IndentSize>& viewerIndentWidth();
    static const SettingsKey<bool>& viewerScrollBeyondLastLine();
    static const SettingsKey<qint64>& httpProxyPort();
    static const SettingsKey<bool>& httpProxyAutoAssignPort();
    static const SettingsKey<bool>& httpProxyListenOnAllInterfaces();
    static const SettingsKey<QString>& systemProxyExceptions();
    static const SettingsKey<bool>& useExternalProxy();
    static const SettingsKey<std::shared_ptr<ExternalProxySettings>>& externalProxySettings();
    static const SettingsKey<std::vector<AccessControlEntry>>& accessControlList();
    static const SettingsKey<std::optional<AccessDecision>>& defaultAccessDecision();
    static const SettingsKey<std::optional<QString>>& geoIPDatabasePath();
    static const SettingsKey<qint64>& maximumRecordedRequestCount();
    static const SettingsKey<qint64>& maximumRecordedMessageBodyBytes();
    static const SettingsKey<bool>& promptBeforeClosingUnsavedSessionWindow();
    static const SettingsKey<bool>& confirmBeforeClearingSessionList();
    static const SettingsKey<bool>& showGetReadyOnLaunch();
    static const SettingsKey<bool>& trustVardunCAWhenLaunchingChrome();
};

} // namespace vardun
