#include "status_center/StatusCenterController.h"
#include "status_center/StatusCenterView.h"

#include "foundation/alerts/Alert.h"
#include "foundation/settings_keys/Keys.h"
#include "platform/SystemProxyConfigurator.h"
#include "shell/HelperStatusMonitor.h"
#include "shell/SystemProxyErrorAlert.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>

namespace vardun {
namespace {

using status_center::StatusCheckSection;
using Env = RulesDiagnosticEnvironmentIssueSubject;

class RecordedAlerts final : public AlertPresenter {
public:
    int runModal(const Alert& alert) override
    {
        shown.push_back(alert);
        return Alert::firstButtonReturn;
    }
    std::vector<Alert> shown;
};

// What the window's model reads, as each test sets it; calls are counted.
struct FakeMachine {
    HTTPProxyState listener = HTTPProxyState::running(9094);
    // Read on the helper monitor's thread.
    std::atomic<platform::HelperRegistrationStatus> helper = platform::HelperRegistrationStatus::enabled;
    bool noSystemd = false;
    SystemProxyOverrideStatus proxy {HTTPProxyState::running(9094),
                                     SystemProxyStatus {false, SystemProxyMatchState::none}, true};
    RulesDiagnostics diagnostics {true, QStringLiteral("Default"), std::nullopt, {}};
    std::optional<RulesFilesystemRepairResult> repair = RulesFilesystemRepairResult {false};
    bool toggleFails = false;
    std::atomic<int> helperReads = 0;
    int diagnosticsRuns = 0;
    int toggles = 0;
    int enables = 0;
    std::vector<QString> panes;
    // Over the test's own empty data folder: no CA.
    CACertificateManager certificates;
    HelperStatusMonitor helperStatus {[this] {
        ++helperReads;
        return helper.load();
    }};

    StatusCenterServices services()
    {
        StatusCenterServices s;
        s.certificateManager = &certificates;
        s.httpProxyState = [this] { return listener; };
        s.listensOnAllInterfaces = [] { return false; };
        s.helperStatus = &helperStatus;
        s.helperStartedByVardun = noSystemd;
        // As the real install: the units come up enabled.
        s.enableHelper = [this] {
            ++enables;
            helper = platform::HelperRegistrationStatus::enabled;
            return platform::HelperInstallOutcome {};
        };
        s.loadSystemProxyStatus = [this] { return proxy; };
        s.toggleSystemProxy = [this](const std::optional<SystemProxyStatus>&) -> SystemProxyActionResult {
            ++toggles;
            if (toggleFails) {
                proxy.systemProxyStatus = SystemProxyStatus {true, SystemProxyMatchState::partial};
                throw platform::SystemProxyConfiguratorError::timedOut();
            }
            proxy.systemProxyStatus = SystemProxyStatus {true, SystemProxyMatchState::full};
            return {*proxy.systemProxyStatus, true};
        };
        s.rulesRoot = [] { return std::filesystem::path("/nonexistent/rules"); };
        s.loadRulesDiagnostics = [this](const std::filesystem::path&) {
            ++diagnosticsRuns;
            return diagnostics;
        };
        s.repairRules = [this](const std::filesystem::path&) {
            if (!repair)
                throw std::runtime_error("cannot repair the rules folder: /nonexistent/rules is not a folder.");
            return *repair;
        };
        s.minimumRulesCheckDuration = std::chrono::milliseconds(0);
        return s;
    }
    StatusCenterActions actions()
    {
        return {[this] { panes.push_back("proxies"); }, [this] { panes.push_back("certificates"); },
                [this] { panes.push_back("general"); }};
    }
};

// The children on screen: details made again leave their old widgets,
// hidden, until the event loop deletes them.
template <class T>
QList<T*> shown(const QWidget* widget)
{
    QList<T*> found;
    for (T* child : widget->findChildren<T*>())
        if (child->isVisibleTo(widget->window()))
            found << child;
    return found;
}

QStringList labelTexts(const QWidget* widget)
{
    QStringList texts;
    for (const QLabel* label : shown<QLabel>(widget))
        texts << label->text();
    return texts;
}

QPushButton* buttonTitled(const QWidget* widget, const QString& title)
{
    for (QPushButton* button : shown<QPushButton>(widget))
        if (button->text() == title)
            return button;
    return nullptr;
}

class StatusCenterWindowTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        controller.reset();
        Keys::showGetReadyOnLaunch().reset();
    }
    StatusCenterController& show()
    {
        controller = std::make_unique<StatusCenterController>(alerts, machine.services(), machine.actions());
        controller->showWindow();
        return *controller;
    }
    StatusCenterView& view() { return *controller->view(); }
    StatusCheckSection& section(StatusCheckID id) { return *view().section(id); }
    void openOnly(StatusCheckID id)
    {
        if (!section(id).isExpanded())
            section(id).header()->click();
        ASSERT_TRUE(section(id).isExpanded());
    }
    void settle()
    {
        ASSERT_TRUE(vardun::testing::spinUntil([&] {
            return !controller->viewModel().isCheckingRules() && !controller->viewModel().isReadingTrust()
                   && !machine.helperStatus.isReading();
        }));
        QApplication::processEvents();
    }

    FakeMachine machine;
    RecordedAlerts alerts;
    std::unique_ptr<StatusCenterController> controller;
};

TEST_F(StatusCenterWindowTest, CardsStartClosedAndAtMostOneIsOpen)
{
    auto& c = show();
    EXPECT_EQ(c.window()->windowTitle(), QStringLiteral("Get Ready"));
    EXPECT_FALSE(view().expandedCheckID());
    for (const StatusCheck& check : initialStatusChecks())
        EXPECT_FALSE(section(check.id).isExpanded());
    // The first showing checks the rules once; until the result, "Checking".
    EXPECT_EQ(section(StatusCheckID::rules).header()->stateLabel(), QStringLiteral("Checking"));
    settle();
    EXPECT_EQ(machine.diagnosticsRuns, 1);
    EXPECT_EQ(section(StatusCheckID::rules).header()->stateLabel(), QStringLiteral("Ready"));
    EXPECT_EQ(section(StatusCheckID::systemProxy).header()->stateLabel(), QStringLiteral("Inactive"));

    openOnly(StatusCheckID::caCertificate);
    EXPECT_EQ(section(StatusCheckID::caCertificate).header()->toolTip(), QStringLiteral("Collapse"));
    openOnly(StatusCheckID::rules);
    EXPECT_FALSE(section(StatusCheckID::caCertificate).isExpanded());
    EXPECT_EQ(section(StatusCheckID::caCertificate).header()->toolTip(), QStringLiteral("Expand"));
    EXPECT_EQ(view().expandedCheckID(), StatusCheckID::rules);

    // A change of its state keeps it open.
    machine.diagnostics.isOK = false;
    c.viewModel().runRulesDiagnostics();
    settle();
    EXPECT_EQ(section(StatusCheckID::rules).header()->stateLabel(), QStringLiteral("Needs Attention"));
    EXPECT_TRUE(section(StatusCheckID::rules).isExpanded());

    section(StatusCheckID::rules).header()->click();
    EXPECT_FALSE(view().expandedCheckID());
    for (const StatusCheck& check : initialStatusChecks())
        EXPECT_FALSE(section(check.id).isExpanded());
}

TEST_F(StatusCenterWindowTest, ATogglingCardEndsOpenOrClosedEvenWhenPressedAgainMidWay)
{
    // Long enough that a press lands while the card is still moving.
    const struct Restore {
        int usual = StatusCheckSection::animationDuration();
        ~Restore() { StatusCheckSection::setAnimationDuration(usual); }
    } restore;
    StatusCheckSection::setAnimationDuration(4000);
    show();
    settle();
    auto& card = section(StatusCheckID::caCertificate);
    const int headerHeight = card.header()->height();
    const struct {
        const char* name;
        int presses;
        bool open;
    } cases[] = {
        {"one press opens", 1, true},
        {"a press mid-way through opening closes", 2, false},
        {"a press mid-way through closing opens again", 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < c.presses; ++i) {
            const bool opening = !card.isExpanded();
            card.header()->click();
            // The state itself changes at once; the card follows it.
            EXPECT_EQ(card.isExpanded(), opening);
            EXPECT_EQ(card.details() != nullptr, opening);
            EXPECT_EQ(view().expandedCheckID() == StatusCheckID::caCertificate, opening);
            if (i + 1 < c.presses) {
                ASSERT_TRUE(vardun::testing::spinUntil([&] {
                    const qreal turn = card.header()->chevronTurn();
                    return turn > 0.05 && turn < 0.95;
                }));
                EXPECT_TRUE(card.isAnimating());
                ASSERT_NE(card.reveal(), nullptr);
                EXPECT_LT(card.reveal()->height(), card.reveal()->fullHeight(card.reveal()->width()));
            }
        }
        ASSERT_TRUE(vardun::testing::spinUntil([&] { return !card.isAnimating(); }));
        QApplication::processEvents();
        EXPECT_EQ(card.isExpanded(), c.open);
        EXPECT_EQ(card.header()->chevronTurn(), c.open ? 1.0 : 0.0);
        EXPECT_EQ(card.header()->toolTip(), c.open ? QStringLiteral("Collapse") : QStringLiteral("Expand"));
        if (c.open) {
            ASSERT_NE(card.details(), nullptr);
            EXPECT_EQ(card.reveal()->block()->geometry(), card.reveal()->rect());
            EXPECT_EQ(card.reveal()->height(), card.reveal()->fullHeight(card.reveal()->width()));
            EXPECT_TRUE(buttonTitled(card.details(), QStringLiteral("Open Settings")));
            EXPECT_EQ(card.height(), headerHeight + card.reveal()->height());
        } else {
            EXPECT_EQ(card.details(), nullptr);
            EXPECT_EQ(card.reveal(), nullptr);
            EXPECT_EQ(card.height(), headerHeight);
        }
        if (card.isExpanded())
            card.header()->click();
        ASSERT_TRUE(vardun::testing::spinUntil([&] { return !card.isAnimating(); }));
    }
}

TEST_F(StatusCenterWindowTest, ReopeningChecksTheRulesAgainButComingToTheFrontDoesNot)
{
    auto& c = show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(c.window()));
    settle();
    EXPECT_EQ(machine.diagnosticsRuns, 1);

    // Hidden without a close and brought back: the statuses are read, the
    // rules are not checked again.
    c.window()->hide();
    c.window()->show();
    c.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(c.window()));
    settle();
    EXPECT_EQ(machine.diagnosticsRuns, 1);

    // Closed, then shown and activated for real: a second run.
    c.window()->close();
    EXPECT_FALSE(c.window()->isVisible());
    c.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(c.window()));
    ASSERT_TRUE(vardun::testing::spinUntil([&] { return machine.diagnosticsRuns == 2; }));
    settle();
    const int helperReads = machine.helperReads;
    c.windowDidBecomeKey();
    settle();
    EXPECT_EQ(machine.helperReads, helperReads + 1);
    EXPECT_EQ(machine.diagnosticsRuns, 2);

    // Back from another application (where the helper may have been
    // enabled): the helper is read again without a click.
    machine.helper = platform::HelperRegistrationStatus::notRegistered;
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(section(StatusCheckID::helperTool).header()->stateLabel(), QStringLiteral("Ready"))
        << "systemctl's answer awaited on the main thread";
    EXPECT_TRUE(vardun::testing::spinUntil(
        [&] { return section(StatusCheckID::helperTool).header()->stateLabel() == QStringLiteral("Not Ready"); }));
    EXPECT_EQ(machine.diagnosticsRuns, 2);
}

// The keyboard's way through the window: Tab reaches each card's header,
// which shows the focus with a ring in the accent colour (a click leaves
// none) and opens with Space; Escape closes the window, as a close does.
TEST_F(StatusCenterWindowTest, TheKeyboardReachesTheCardsAndEscapeClosesTheWindow)
{
    auto& c = show();
    QApplication::setActiveWindow(c.window());
    ASSERT_TRUE(QTest::qWaitForWindowActive(c.window()));
    settle();
    const auto press = [&](Qt::Key key) {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : c.window(), key);
    };
    const auto ringShows = [](QWidget* header) {
        // The middle of the header's leading edge, where only the ring draws.
        const QImage picture = header->grab().toImage();
        const QColor pixel = picture.pixelColor(1, picture.height() / 2);
        const QColor accent = header->palette().color(QPalette::Highlight);
        return std::abs(pixel.hue() - accent.hue()) <= 10 && pixel.saturation() > 80;
    };

    auto* proxyServer = section(StatusCheckID::proxyServer).header();
    QTest::mouseClick(proxyServer, Qt::LeftButton);
    ASSERT_TRUE(section(StatusCheckID::proxyServer).isExpanded());
    EXPECT_FALSE(proxyServer->hasFocus()) << "a click";
    EXPECT_FALSE(ringShows(proxyServer));
    QTest::mouseClick(proxyServer, Qt::LeftButton);

    for (int tab = 0; tab < 4 && !proxyServer->hasFocus(); ++tab)
        press(Qt::Key_Tab);
    ASSERT_TRUE(proxyServer->hasFocus()) << "Tab reaches the first card";
    EXPECT_TRUE(ringShows(proxyServer));
    press(Qt::Key_Tab);
    auto* caCertificate = section(StatusCheckID::caCertificate).header();
    ASSERT_TRUE(caCertificate->hasFocus()) << "and the next";
    EXPECT_TRUE(ringShows(caCertificate));
    EXPECT_FALSE(ringShows(proxyServer));
    press(Qt::Key_Space);
    EXPECT_TRUE(section(StatusCheckID::caCertificate).isExpanded());

    press(Qt::Key_Escape);
    EXPECT_FALSE(c.window()->isVisible());
    // Closed as by its close button: the rules are checked again at the next showing.
    c.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(c.window()));
    EXPECT_TRUE(vardun::testing::spinUntil([&] { return machine.diagnosticsRuns == 2; }));
    settle();
}

TEST_F(StatusCenterWindowTest, DetailsAndTheirButtons)
{
    machine.listener = HTTPProxyState::startFailed(std::make_exception_ptr(std::runtime_error("Port 9094 is in use.")));
    machine.helper = platform::HelperRegistrationStatus::requiresApproval;
    auto& c = show();
    settle();

    openOnly(StatusCheckID::proxyServer);
    const QWidget* details = section(StatusCheckID::proxyServer).details();
    EXPECT_TRUE(labelTexts(details).contains(QStringLiteral("Port 9094 is in use.")));
    buttonTitled(details, QStringLiteral("Open Settings"))->click();

    // No CA yet: said so, and the fix is in the settings.
    openOnly(StatusCheckID::caCertificate);
    details = section(StatusCheckID::caCertificate).details();
    EXPECT_EQ(section(StatusCheckID::caCertificate).header()->stateLabel(), QStringLiteral("Not Ready"));
    EXPECT_TRUE(labelTexts(details).contains(QLatin1String(kNoRootCertificateText)));
    EXPECT_EQ(buttonTitled(details, QStringLiteral("Install")), nullptr);
    buttonTitled(details, QStringLiteral("Open Settings"))->click();

    openOnly(StatusCheckID::helperTool);
    details = section(StatusCheckID::helperTool).details();
    EXPECT_TRUE(labelTexts(details).contains(
        QStringLiteral("Helper Tool is installed, but its systemd user units are disabled.")));
    buttonTitled(details, QStringLiteral("Open Settings"))->click();
    buttonTitled(details, QStringLiteral("Enable Helper Tool"))->click();
    QApplication::processEvents();
    EXPECT_EQ(machine.enables, 1);
    EXPECT_EQ(section(StatusCheckID::helperTool).header()->stateLabel(), QStringLiteral("Ready"));
    EXPECT_EQ(buttonTitled(section(StatusCheckID::helperTool).details(), QStringLiteral("Enable Helper Tool")),
              nullptr);
    EXPECT_EQ(machine.panes, (std::vector<QString> {"proxies", "certificates", "general"}));
    EXPECT_TRUE(alerts.shown.empty());
    (void)c;
}

// No systemd user manager: no units were installed or enabled; the card
// says what is true and offers only the settings.
TEST_F(StatusCenterWindowTest, WithoutASystemdUserManagerTheHelperCardSaysVardunStartsIt)
{
    machine.noSystemd = true;
    show();
    settle();
    EXPECT_EQ(section(StatusCheckID::helperTool).header()->stateLabel(), QStringLiteral("Ready"));
    QTest::mouseClick(section(StatusCheckID::helperTool).header(), Qt::LeftButton);
    ASSERT_TRUE(section(StatusCheckID::helperTool).isExpanded());
    const QWidget* details = section(StatusCheckID::helperTool).details();
    EXPECT_EQ(labelTexts(details), QStringList {QStringLiteral("Helper Tool is ready. Without a systemd user manager, "
                                                               "Vardun starts it when needed.")});
    QStringList buttons;
    for (const QPushButton* button : shown<QPushButton>(details))
        buttons << button->text();
    EXPECT_EQ(buttons, QStringList {QStringLiteral("Open Settings")});
}

TEST_F(StatusCenterWindowTest, SystemProxyButtonAndItsFailure)
{
    show();
    settle();
    openOnly(StatusCheckID::systemProxy);
    auto details = [&] { return section(StatusCheckID::systemProxy).details(); };
    EXPECT_TRUE(labelTexts(details()).contains(QStringLiteral("System Proxy is not configured.")));
    buttonTitled(details(), QStringLiteral("Use as System Proxy"))->click();
    QApplication::processEvents();
    EXPECT_EQ(machine.toggles, 1);
    EXPECT_TRUE(labelTexts(details()).contains(QStringLiteral("System Proxy is configured for Vardun.")));
    EXPECT_EQ(section(StatusCheckID::systemProxy).header()->stateLabel(), QStringLiteral("Ready"));

    // A failed toggle shows the state after the attempt, then the
    // application's alert of the system proxy, with the way to its mend.
    std::vector<QString> settingsOpened;
    SystemProxyErrorAlert::setOpenSettingsPane([&](const QString& pane) { settingsOpened.push_back(pane); });
    machine.toggleFails = true;
    buttonTitled(details(), QStringLiteral("Restore System Proxy"))->click();
    QApplication::processEvents();
    SystemProxyErrorAlert::setOpenSettingsPane({});
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].style, AlertStyle::critical);
    EXPECT_EQ(alerts.shown[0].messageText, QStringLiteral("Unable to update system proxy settings"));
    EXPECT_EQ(alerts.shown[0].informativeText, QString::fromUtf8(platform::kHelperTimedOutText));
    EXPECT_EQ(alerts.shown[0].buttons, (QStringList {QStringLiteral("Open Settings"), QStringLiteral("OK")}));
    EXPECT_EQ(settingsOpened, std::vector<QString> {QStringLiteral("general")});
    EXPECT_EQ(section(StatusCheckID::systemProxy).header()->stateLabel(), QStringLiteral("Needs Attention"));

    // Without the helper, nothing to press.
    machine.proxy.canUpdateSystemProxySettings = false;
    controller->viewModel().refreshSystemProxyStatus();
    QApplication::processEvents();
    EXPECT_EQ(buttonTitled(details(), QStringLiteral("Use as System Proxy")), nullptr);
}

TEST_F(StatusCenterWindowTest, RulesDetailsIssuesAndRepair)
{
    using Rule = RulesDiagnosticRuleIssueSubject;
    machine.diagnostics = {false,
                           std::nullopt,
                           std::nullopt,
                           {{0, Rule::generalRule("Block"), "/r/Default/Block.toml", 2, 5, "bad key"},
                            {1, Rule::rulesetState("Examples"), "/r/Default/Examples/state.toml", {}, {}, "bad"},
                            {2, Rule::generalRule("Other"), "/r/Default/Other.toml", {}, {}, "bad"}}};
    auto& c = show();
    settle();
    openOnly(StatusCheckID::rules);
    auto details = [&] { return section(StatusCheckID::rules).details(); };
    QStringList texts = labelTexts(details());
    EXPECT_TRUE(texts.contains(QStringLiteral("Unresolved")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Issues")));
    EXPECT_TRUE(texts.contains(QStringLiteral("3")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Ln 2, Col 5")));
    EXPECT_TRUE(texts.contains(QStringLiteral("state.toml: bad")));
    // Dividers between issues only.
    EXPECT_EQ(shown<status_center::DashedDivider>(details()).size(), 2);

    // The file path shows in a popover; nothing is opened.
    auto* pathButton = shown<status_center::RulesFilePathButton>(details()).at(0);
    pathButton->button()->click();
    ASSERT_NE(pathButton->popover(), nullptr);
    EXPECT_TRUE(labelTexts(pathButton->popover()).contains(QStringLiteral("/r/Default/Block.toml")));
    pathButton->button()->click();
    QApplication::processEvents();
    EXPECT_EQ(pathButton->popover(), nullptr);

    // A broken folder: only its issue, with "Repair"; nothing to change is said so.
    machine.diagnostics.environmentIssue = RulesDiagnosticEnvironmentIssue {Env::rulesRoot, "/r", std::nullopt,
                                                                            std::nullopt, "missing"};
    c.viewModel().runRulesDiagnostics();
    EXPECT_TRUE(labelTexts(details()).contains(QStringLiteral("Inspecting rule system")));
    settle();
    texts = labelTexts(details());
    EXPECT_TRUE(texts.contains(QStringLiteral("Rules root: missing")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Issues")));
    buttonTitled(details(), QStringLiteral("Repair"))->click();
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].messageText, QStringLiteral("No repairs were applied"));
    settle();
    EXPECT_EQ(machine.diagnosticsRuns, 3);

    // A failing repair: its reason, capitalised; no new check.
    machine.repair.reset();
    buttonTitled(details(), QStringLiteral("Repair"))->click();
    ASSERT_EQ(alerts.shown.size(), 2u);
    EXPECT_EQ(alerts.shown[1].messageText, QStringLiteral("Could not repair rules environment"));
    EXPECT_TRUE(alerts.shown[1].informativeText.startsWith(QStringLiteral("Cannot repair")));
    EXPECT_EQ(machine.diagnosticsRuns, 3);

    // Healthy again, with a profile.
    machine.diagnostics = {true, QStringLiteral("Work"), std::nullopt, {}};
    for (QToolButton* button : shown<QToolButton>(details()))
        if (button->objectName() == QStringLiteral("checkRules"))
            button->click();
    settle();
    texts = labelTexts(details());
    EXPECT_TRUE(texts.contains(QStringLiteral("Work")));
    EXPECT_TRUE(texts.contains(QStringLiteral("No issues found.")));
}

TEST_F(StatusCenterWindowTest, OptionsPopoverWritesTheLaunchSetting)
{
    auto& c = show();
    EXPECT_EQ(c.optionsButton()->toolTip(), QStringLiteral("Options"));
    c.optionsButton()->click();
    ASSERT_NE(c.optionsPopover(), nullptr);
    auto* launch = c.optionsPopover()->findChild<QCheckBox*>(QStringLiteral("showGetReadyOnLaunch"));
    ASSERT_NE(launch, nullptr);
    EXPECT_EQ(launch->text(), QStringLiteral("Show Get Ready on launch"));
    EXPECT_TRUE(launch->isChecked()); // the key's default
    launch->click();
    EXPECT_FALSE(Keys::showGetReadyOnLaunch().get());
    // Pressed again while it shows: closed.
    c.showOptions();
    QApplication::processEvents();
    EXPECT_TRUE(c.optionsPopover() == nullptr || !c.optionsPopover()->isVisible());
    c.showOptions();
    ASSERT_NE(c.optionsPopover(), nullptr);
    EXPECT_FALSE(c.optionsPopover()->findChild<QCheckBox*>(QStringLiteral("showGetReadyOnLaunch"))->isChecked());
}

// Long names stay on one line, cut at their end to the window's width and
// whole again when it widens; the row's position and path button stay in view.
TEST_F(StatusCenterWindowTest, LongNamesAreCutToTheWidth)
{
    using Rule = RulesDiagnosticRuleIssueSubject;
    const QString title = QStringLiteral("A rule with a title far too long for the card ").repeated(3);
    const QString profile = QStringLiteral("A profile with a name far too long for the header ").repeated(3);
    machine.diagnostics = {
        false, std::nullopt, std::nullopt, {{0, Rule::generalRule(title), "/r/Long.toml", 2, 5, "bad key"}}};
    auto& c = show();
    settle();
    openOnly(StatusCheckID::rules);
    QApplication::processEvents();
    auto details = [&] { return section(StatusCheckID::rules).details(); };
    auto* badge = details()->findChild<status_center::ElidedLabel*>(QStringLiteral("ruleIssueTitle"));
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->text(), title);
    EXPECT_TRUE(badge->displayedText().endsWith(QChar(0x2026))) << badge->displayedText().toStdString();
    EXPECT_EQ(badge->height(), badge->sizeHint().height());
    const QWidget* viewport = view().viewport();
    EXPECT_LE(view().widget()->width(), viewport->width());
    auto inView = [&](const QWidget* w) {
        return viewport->rect().contains(QRect(w->mapTo(viewport, QPoint(0, 0)), w->size()));
    };
    EXPECT_TRUE(inView(shown<status_center::RulesFilePathButton>(details()).at(0)));
    for (const QLabel* label : shown<QLabel>(details()))
        if (label->text() == QStringLiteral("Ln 2, Col 5")) {
            EXPECT_TRUE(inView(label));
        }

    c.window()->resize(4000, c.window()->height());
    QApplication::processEvents();
    EXPECT_EQ(badge->displayedText(), title);

    // The active profile follows the width too, and keeps its whole name to copy.
    machine.diagnostics = {true, profile, std::nullopt, {}};
    c.viewModel().runRulesDiagnostics();
    settle();
    auto* name = details()->findChild<status_center::ElidedLabel*>(QStringLiteral("activeProfile"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), profile);
    EXPECT_EQ(name->displayedText(), profile);
    c.window()->resize(440, c.window()->height());
    QApplication::processEvents();
    EXPECT_EQ(name->text(), profile);
    EXPECT_TRUE(name->displayedText().endsWith(QChar(0x2026))) << name->displayedText().toStdString();
    EXPECT_LE(view().widget()->width(), viewport->width());
}

} // namespace
} // namespace vardun
