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

// The helper's settings are offered only while a test's opener is set.
struct OpenerScope {
    ~OpenerScope() { SystemProxyErrorAlert::setOpenHelperSettings({}); }
};

TEST(SystemProxyErrorAlertTest, TextsAndButtonsByError)
{
    struct Case {
        const char* name;
        std::exception_ptr error;
        int response;
        QStringList buttons;
        int settingsOpened;
    };
    const std::vector<Case> cases = {
        {"time-out, settings chosen",
         std::make_exception_ptr(platform::SystemProxyConfiguratorError::timedOut()),
         Alert::firstButtonReturn,
         {QStringLiteral("Open Settings"), QStringLiteral("OK")},
         1},
        {"time-out, OK",
         std::make_exception_ptr(platform::SystemProxyConfiguratorError::timedOut()),
         Alert::firstButtonReturn + 1,
         {QStringLiteral("Open Settings"), QStringLiteral("OK")},
         0},
        {"controller error",
         std::make_exception_ptr(SystemProxyControllerError(SystemProxyControllerError::Kind::httpProxyNotListening)),
         Alert::firstButtonReturn,
         {QStringLiteral("OK")},
         0},
        {"no session",
         std::make_exception_ptr(platform::HelperSessionError("Connection refused")),
         Alert::firstButtonReturn,
         {QStringLiteral("OK")},
         0},
    };
    for (const Case& c : cases) {
        NotingAlertPresenter presenter;
        presenter.response = c.response;
        OpenerScope scope;
        int opened = 0;
        SystemProxyErrorAlert::setOpenHelperSettings([&] { ++opened; });
        SystemProxyErrorAlert::showUpdateError(presenter, c.error);
        ASSERT_EQ(presenter.alerts.size(), 1u) << c.name;
        const Alert& alert = presenter.alerts.front();
        EXPECT_EQ(alert.style, AlertStyle::critical) << c.name;
        EXPECT_EQ(alert.messageText, QStringLiteral("Unable to update system proxy settings")) << c.name;
        EXPECT_EQ(alert.buttons, c.buttons) << c.name;
        EXPECT_EQ(opened, c.settingsOpened) << c.name;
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
    // Without a way to the helper's settings, the time-out offers none.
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
