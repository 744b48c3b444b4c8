#include "foundation/settings_keys/Keys.h"

namespace vardun {

// The stored name equals the key name except where given.
#define VARDUN_SETTINGS_KEY_STORED(Type, name, stored, ...)                                                            \
    const SettingsKey<Type>& Keys::name()                                                                              \
    {                                                                                                                  \
        static const SettingsKey<Type> key(QStringLiteral(#name), QStringLiteral(stored), __VA_ARGS__);                \
        return key;                                                                                                    \
    }
#define VARDUN_SETTINGS_KEY(Type, name, ...) VARDUN_SETTINGS_KEY_STORED(Type, name, #name, __VA_ARGS__)

VARDUN_SETTINGS_KEY(bool, shownCopyURLHint, false)
VARDUN_SETTINGS_KEY(bool, overrideSystemProxySettingsOnLaunch, false)
VARDUN_SETTINGS_KEY(bool, showIconInMenubar, true)
VARDUN_SETTINGS_KEY_STORED(QString, toggleVardun, "toggleVardunShortcut", QString())
VARDUN_SETTINGS_KEY(SessionOpeningBehavior, sessionOpeningBehavior, SessionOpeningBehavior::automatic)
VARDUN_SETTINGS_KEY(Appearances, appAppearance, Appearances::system)
VARDUN_SETTINGS_KEY(FontSize, tableFontSize, FontSize(12))
VARDUN_SETTINGS_KEY(bool, useMonospacedFont, false)
VARDUN_SETTINGS_KEY(QString, editorFont, QStringLiteral("Menlo"))
VARDUN_SETTINGS_KEY(FontSize, editorFontSize, FontSize(13))
VARDUN_SETTINGS_KEY(IndentStyle, editorIndentStyle, IndentStyle::space)
VARDUN_SETTINGS_KEY(IndentSize, editorTabWidth, IndentSize(4))
VARDUN_SETTINGS_KEY(IndentSize, editorIndentWidth, IndentSize(4))
VARDUN_SETTINGS_KEY(bool, editorScrollBeyondLastLine, true)
VARDUN_SETTINGS_KEY(QString, viewerFont, QStringLiteral("Menlo"))
VARDUN_SETTINGS_KEY(FontSize, viewerFontSize, FontSize(12))
VARDUN_SETTINGS_KEY(IndentStyle, viewerIndentStyle, IndentStyle::space)
VARDUN_SETTINGS_KEY(IndentSize, viewerTabWidth, IndentSize(4))
VARDUN_SETTINGS_KEY(IndentSize, viewerIndentWidth, IndentSize(4))
VARDUN_SETTINGS_KEY(bool, viewerScrollBeyondLastLine, false)
VARDUN_SETTINGS_KEY(qint64, httpProxyPort, 8888)
VARDUN_SETTINGS_KEY(bool, httpProxyAutoAssignPort, false)
VARDUN_SETTINGS_KEY(bool, httpProxyListenOnAllInterfaces, true)
VARDUN_SETTINGS_KEY(QString, systemProxyExceptions, QStringLiteral("localhost 127.0.0.1 *.local"))
VARDUN_SETTINGS_KEY(bool, useExternalProxy, false)
VARDUN_SETTINGS_KEY(std::shared_ptr<ExternalProxySettings>, externalProxySettings, ExternalProxySettings::make())
VARDUN_SETTINGS_KEY(std::vector<AccessControlEntry>, accessControlList, std::vector<AccessControlEntry> {})
VARDUN_SETTINGS_KEY(std::optional<AccessDecision>, defaultAccessDecision, std::nullopt)
VARDUN_SETTINGS_KEY(std::optional<QString>, geoIPDatabasePath, std::nullopt)
VARDUN_SETTINGS_KEY(qint64, maximumRecordedRequestCount, 0)
VARDUN_SETTINGS_KEY(qint64, maximumRecordedMessageBodyBytes, 0)
VARDUN_SETTINGS_KEY(bool, promptBeforeClosingUnsavedSessionWindow, true)
VARDUN_SETTINGS_KEY(bool, confirmBeforeClearingSessionList, true)
VARDUN_SETTINGS_KEY_STORED(bool, showGetReadyOnLaunch, "statusCenterShowGetReadyOnLaunch", true)
VARDUN_SETTINGS_KEY(bool, trustVardunCAWhenLaunchingChrome, false)

#undef VARDUN_SETTINGS_KEY
#undef VARDUN_SETTINGS_KEY_STORED

} // namespace vardun
