#include "launch_menu/LaunchDialogs.h"
#include "launch_menu/LaunchMenu.h"
#include "tests/launch_menu/LaunchMenuTestSupport.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

namespace vardun::testing {
namespace {

using LaunchMenuWidgetsTest = LaunchMenuFixture;

QStringList launchTestMenuTexts(const QMenu& menu)
{
    QStringList texts;
    for (const QAction* action : menu.actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

TEST_F(LaunchMenuWidgetsTest, ItemsGoAboveTheGivenOneAndFollowTheController)
{
    QMenu proxy;
    proxy.addAction("Use as System Proxy");
    proxy.addSeparator();
    QAction* rules = proxy.addAction("Rules…");
    LaunchMenu menu(&proxy, rules, controller());
    EXPECT_EQ(launchTestMenuTexts(proxy),
              (QStringList {"Use as System Proxy", "-", "Open Application with Proxy…",
                            "Open Google Chrome with Proxy…", "Open Terminal with Proxy", "-", "Rules…"}));
    // Chrome is not installed here.
    EXPECT_TRUE(menu.openApplicationAction()->isEnabled());
    EXPECT_FALSE(menu.openGoogleChromeAction()->isEnabled());

    // The item names the browser it starts.
    writeRecorder("chromium");
    emit proxy.aboutToShow();
    EXPECT_EQ(menu.openGoogleChromeAction()->text(), "Open Chromium with Proxy…");
    writeRecorder("google-chrome");
    emit proxy.aboutToShow();
    EXPECT_EQ(menu.openGoogleChromeAction()->text(), "Open Google Chrome with Proxy…");
    proxy_.reset();
    emit proxy.aboutToShow();
    EXPECT_FALSE(menu.openApplicationAction()->isEnabled());
    EXPECT_FALSE(menu.openGoogleChromeAction()->isEnabled());
    proxy_ = HTTPProxyEnvironment("127.0.0.1:9090");
    emit proxy.aboutToShow();
    EXPECT_TRUE(menu.openGoogleChromeAction()->isEnabled());
}

TEST_F(LaunchMenuWidgetsTest, TerminalSubmenuIsMadeAnewEachTimeItOpens)
{
    QMenu proxy;
    LaunchMenu menu(&proxy, nullptr, controller());
    emit menu.terminalMenu()->aboutToShow();
    ASSERT_EQ(menu.terminalMenu()->actions().size(), 1);
    EXPECT_EQ(menu.terminalMenu()->actions()[0]->text(), "No Supported Terminals Found");
    EXPECT_FALSE(menu.terminalMenu()->actions()[0]->isEnabled());

    writeRecorder("xterm");
    writeRecorder("konsole");
    emit menu.terminalMenu()->aboutToShow();
    EXPECT_EQ(launchTestMenuTexts(*menu.terminalMenu()), (QStringList {"Konsole", "XTerm"}));
    menu.terminalMenu()->actions()[1]->trigger();
    EXPECT_EQ(record("xterm").arguments.value(0), "-e");
    EXPECT_FALSE(hasRecord("konsole"));
}

TEST(LaunchDialogs, AlertBoxShowsTheButtonsInOrderAndTheCheckBoxAsGiven)
{
    LaunchAlert alert;
    alert.style = LaunchAlertStyle::warning;
    alert.message = "Open Google Chrome with Proxy";
    alert.informativeText = "Choose.";
    alert.buttons = {"Use Separate Profile", "Use Your Chrome Profile", "Cancel"};
    alert.checkBoxTitle = "Trust Vardun CA";
    alert.checkBoxOn = true;
    std::unique_ptr<QMessageBox> box(makeLaunchAlertBox(alert));
    EXPECT_EQ(box->text(), alert.message);
    EXPECT_EQ(box->informativeText(), alert.informativeText);
    QStringList titles;
    for (QAbstractButton* button : box->buttons())
        titles << button->text();
    EXPECT_EQ(titles, alert.buttons);
    EXPECT_EQ(box->defaultButton(), box->buttons().first());
    ASSERT_NE(box->checkBox(), nullptr);
    EXPECT_EQ(box->checkBox()->text(), "Trust Vardun CA");
    EXPECT_TRUE(box->checkBox()->isChecked());

    alert.checkBoxTitle.clear();
    box.reset(makeLaunchAlertBox(alert));
    EXPECT_EQ(box->checkBox(), nullptr);
}

TEST(LaunchDialogs, ChooserFiltersByNameAndOpensOnlyAShownApplication)
{
    std::vector<LaunchableApplication> applications(3);
    applications[0].name = "Firefox";
    applications[1].name = "Files";
    applications[2].name = "Text Editor";
    ApplicationChooserDialog dialog(applications);
    QPushButton* open = nullptr;
    for (auto* button : dialog.findChildren<QPushButton*>()) {
        if (button->text() == "Open")
            open = button;
    }
    ASSERT_NE(open, nullptr);
    EXPECT_FALSE(open->isEnabled());
    EXPECT_EQ(dialog.selectedApplication(), std::nullopt);

    dialog.filterField()->setText("edit");
    ASSERT_TRUE(dialog.selectedApplication().has_value());
    EXPECT_EQ(dialog.selectedApplication()->name, "Text Editor");
    EXPECT_TRUE(open->isEnabled());

    dialog.filterField()->setText("fi");
    EXPECT_EQ(dialog.selectedApplication()->name, "Firefox");
    dialog.list()->setCurrentRow(1);
    EXPECT_EQ(dialog.selectedApplication()->name, "Files");

    dialog.filterField()->setText("nothing");
    EXPECT_EQ(dialog.selectedApplication(), std::nullopt);
    EXPECT_FALSE(open->isEnabled());
}

} // namespace
} // namespace vardun::testing
