#include "foundation/alerts/Alert.h"
#include "platform/SystemProxyConfigurator.h"
#include "shell/SystemProxyController.h"
#include "shell/SystemProxyErrorAlert.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

namespace vardun {
namespace {

// Notes each alert and the thread it was shown on; answers with `response`.
class NotingAlertPresenter final : public AlertPresenter {
public:
    int runModal(const Alert& alert) override
    {
        alerts.push_back(alert);
        onMainThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
        return response;
    }
    std::vector<Alert> alerts;
    std::vector<bool> onMainThread;
    int response = Alert::firstButtonReturn;
};

// The settings are offered only while a test's opener is set.
struct OpenerScope {
    ~OpenerScope() { SystemProxyErrorAlert::setOpenSettingsPane({}); }
};

TEST(SystemProxyErrorAlertTest, EveryFailureIsNamedAndOffersTheSettingsThatMendIt)
{
    using Kind = SystemProxyControllerError::Kind;
    const QStringList offered {QStringLiteral("Open Settings"), QStringLiteral("OK")};
    const QStringList ok {QStringLiteral("OK")};
    struct Case {
        const char* name;
        std::exception_ptr error;
        QString description;
        std::optional<QString> pane;
        QString title = QStringLiteral("Unable to update system proxy settings");
        AlertStyle style = AlertStyle::critical;
    };
    const std::vector<Case> cases = {
        {"time-out", std::make_exception_ptr(platform::SystemProxyConfiguratorError::timedOut()),
         QString::fromUtf8(platform::kHelperTimedOutText), QStringLiteral("general")},
        // Without a user manager nothing in the settings starts or stops the
        // helper.
        {"time-out of a helper Vardun started",
         std::make_exception_ptr(platform::SystemProxyConfiguratorError::timedOut("It did not answer.", false)),
         QStringLiteral("It did not answer."), std::nullopt},
        // Not a failure: the rest was given back.
        {"parts left as the user changed them",
         std::make_exception_ptr(
             platform::SystemProxyConfiguratorError::leftAsChanged({helper::ProxySettingsPart::exceptions}, true)),
         QStringLiteral("You changed the bypass list while Vardun was the system proxy, so Vardun left it as it is "
                        "now instead of giving back what was there before. Your other proxy settings are as they were "
                        "before Vardun changed them."),
         std::nullopt, QString::fromUtf8(platform::kSettingsLeftAsChangedTitle), AlertStyle::warning},
        {"helper not enabled", std::make_exception_ptr(SystemProxyControllerError(Kind::helperToolUnavailable)),
         QStringLiteral("The helper tool is not installed or enabled."), QStringLiteral("general")},
        {"no session", std::make_exception_ptr(platform::HelperSessionError("Could not connect to the helper.")),
         QStringLiteral("Could not connect to the helper."), QStringLiteral("general")},
        {"listener stopped", std::make_exception_ptr(SystemProxyControllerError(Kind::httpProxyNotListening)),
         QStringLiteral("The HTTP proxy is not currently listening."), QStringLiteral("proxies")},
        {"port 0", std::make_exception_ptr(SystemProxyControllerError(Kind::invalidHTTPProxySettings)),
         QStringLiteral("The current HTTP proxy settings are invalid."), QStringLiteral("proxies")},
        // No setting of Vardun's gives the desktop proxy settings.
        {"no desktop settings", std::make_exception_ptr(SystemProxyControllerError(Kind::systemProxyUnavailable)),
         QString::fromUtf8(kSystemProxyUnavailableText), std::nullopt},
        {"refused session",
         std::make_exception_ptr(
             platform::SystemProxyConfiguratorError::connectionFailure("Only one active client session is supported.")),
         QStringLiteral("Only one active client session is supported."), std::nullopt},
        {"helper's own failure",
         std::make_exception_ptr(platform::SystemProxyConfiguratorError::helperError(
             helper::PrivilegedServiceFailure {helper::kPrivilegedHelperIdentifier, 2, "commit failed"})),
         QStringLiteral("Could not commit the updated system proxy preferences."), std::nullopt},
        {"anything else", std::make_exception_ptr(std::runtime_error("lost")), QStringLiteral("lost"), std::nullopt},
    };
    for (const Case& c : cases) {
        // Only a restore's note of what it left is shown by the check the
        // quit and the helper's removal make; any other failure is theirs.
        const bool left = c.title == QString::fromUtf8(platform::kSettingsLeftAsChangedTitle);
        NotingAlertPresenter checked;
        EXPECT_EQ(SystemProxyErrorAlert::showIfLeftAsChanged(checked, c.error), left) << c.name;
        ASSERT_EQ(checked.alerts.size(), left ? 1u : 0u) << c.name;
        if (left)
            EXPECT_EQ(checked.alerts.front().style, AlertStyle::warning) << c.name;
        for (const int response : {Alert::firstButtonReturn, Alert::firstButtonReturn + 1}) {
            SCOPED_TRACE(::testing::Message() << c.name << ", button " << response);
            NotingAlertPresenter presenter;
            presenter.response = response;
            OpenerScope scope;
            std::vector<QString> opened;
            SystemProxyErrorAlert::setOpenSettingsPane([&](const QString& pane) { opened.push_back(pane); });
            EXPECT_EQ(SystemProxyErrorAlert::settingsPaneMending(c.error), c.pane);
            SystemProxyErrorAlert::showUpdateError(presenter, c.error);
            ASSERT_EQ(presenter.alerts.size(), 1u);
            const Alert& alert = presenter.alerts.front();
            EXPECT_EQ(alert.style, c.style);
            EXPECT_EQ(alert.messageText, c.title);
            EXPECT_EQ(alert.informativeText, c.description);
            EXPECT_EQ(alert.buttons, c.pane ? offered : ok);
            const bool opens = c.pane && response == Alert::firstButtonReturn;
            EXPECT_EQ(opened, opens ? std::vector<QString> {*c.pane} : std::vector<QString> {});
        }
    }
}

TEST(SystemProxyErrorAlertTest, InformativeTextIsTheErrorsDescription)
{
    NotingAlertPresenter presenter;
    SystemProxyErrorAlert::showUpdateError(presenter,
                                           std::make_exception_ptr(platform::SystemProxyConfiguratorError::timedOut()));
    SystemProxyErrorAlert::showUpdateError(presenter, std::make_exception_ptr(SystemProxyControllerError(
                                                          SystemProxyControllerError::Kind::helperToolUnavailable)));
    ASSERT_EQ(presenter.alerts.size(), 2u);
    EXPECT_EQ(presenter.alerts[0].informativeText, QString::fromUtf8(platform::kHelperTimedOutText));
    // Without a way to the settings, the time-out offers none.
    EXPECT_EQ(presenter.alerts[0].buttons, QStringList {QStringLiteral("OK")});
    EXPECT_EQ(presenter.alerts[1].informativeText, QStringLiteral("The helper tool is not installed or enabled."));
}

TEST(SystemProxyErrorAlertTest, AProxySetByHandAtAnOldPortIsAWarningNamingBothPorts)
{
    NotingAlertPresenter presenter;
    SystemProxyErrorAlert::showStalePort(presenter, 8888, 9191);
    ASSERT_EQ(presenter.alerts.size(), 1u);
    const Alert& alert = presenter.alerts.front();
    EXPECT_EQ(alert.style, AlertStyle::warning);
    EXPECT_EQ(alert.messageText, QStringLiteral("The system proxy still points at port 8888"));
    EXPECT_TRUE(alert.informativeText.startsWith(
        QStringLiteral("Vardun now listens on port 9191, and nothing answers on port 8888.")));
    EXPECT_EQ(alert.buttons, QStringList {QStringLiteral("OK")});
}

TEST(SystemProxyErrorAlertTest, FromAnotherThreadItShowsOnceOnTheMainThread)
{
    NotingAlertPresenter presenter;
    std::thread background([&presenter] {
        SystemProxyErrorAlert::showUpdateError(presenter, std::make_exception_ptr(std::runtime_error("lost")));
    });
    background.join();
    EXPECT_TRUE(presenter.alerts.empty());
    QCoreApplication::processEvents();
    ASSERT_EQ(presenter.alerts.size(), 1u);
    EXPECT_TRUE(presenter.onMainThread.front());
    EXPECT_EQ(presenter.alerts.front().informativeText, QStringLiteral("lost"));
}

} // namespace
} // namespace vardun
