#include "foundation/alerts/Alert.h"
#include "foundation/settings_keys/Keys.h"
#include "platform/AtomicFile.h"
#include "settings/AccessControlPane.h"
#include "settings/AdvancedPane.h"
#include "settings/DisplayEditingPane.h"
#include "settings/ExternalProxiesSheet.h"
#include "settings/GeneralPane.h"
#include "settings/HelperToolSection.h"
#include "settings/ProxiesPane.h"
#include "settings/SettingsFields.h"
#include "settings/SettingsPaneLayout.h"
#include "shell/AppUpdateSettings.h"
#include "shell/GlobalShortcut.h"
#include "shell/SystemProxyErrorAlert.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/platform/FakeSystemctl.h"
#include "tests/platform/ScratchDesktop.h"
#include "tests/settings/SettingsWindowTestSupport.h"
#include "tests/shell/FakeGlobalHotKey.h"
#include "tests/support/ShownMessageBoxes.h"
#include "ui_common/StatusColors.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <fstream>
#include <optional>

namespace vardun {
namespace {

using testing::SettingsFileTest;

template <class W>
W* find(QWidget* root, const char* name)
{
    W* widget = root->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

void chooseItem(QComboBox* combo, const QString& title)
{
    const int index = combo->findText(title);
    ASSERT_GE(index, 0) << title.toStdString();
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// One control of a pane: what the user does with it, the stored name and
// the value the next run reads from preferences.json.
struct RoundTrip {
    const char* pane;
    const char* control;
    std::function<void(QWidget* pane)> act;
    const char* storedName;
    QVariant stored;
};

class SettingsPanesTest : public SettingsFileTest {
protected:
    QWidget* makePane(const std::string& name)
    {
        if (name == "general")
            return new GeneralPane(updates, makeSystemProxyActionsWithoutHelper(), alerts);
        if (name == "display")
            return new DisplayEditingPane;
        if (name == "proxies")
            return new ProxiesPane;
        if (name == "access")
            return new AccessControlPane;
        return new AdvancedPane;
    }

    AppUpdateSettings updates;
};

TEST_F(SettingsPanesTest, EveryControlRoundTripsThroughThePreferencesFile)
{
    const auto click = [](const char* name) {
        return [name](QWidget* pane) { find<QAbstractButton>(pane, name)->click(); };
    };
    const auto choose = [](const char* name, const char* title) {
        return [name, title](QWidget* pane) { chooseItem(find<QComboBox>(pane, name), QString::fromUtf8(title)); };
    };
    const auto type = [](const char* name, const char* text) {
        return [name, text](QWidget* pane) {
            auto* field = find<QLineEdit>(pane, name);
            field->selectAll();
            QTest::keyClicks(field, QString::fromUtf8(text));
            QTest::keyClick(field, Qt::Key_Return);
        };
    };
    const auto spin = [](const char* name, int value) {
        return [name, value](QWidget* pane) { find<QSpinBox>(pane, name)->setValue(value); };
    };
    const auto slide = [](const char* name, int value) {
        return [name, value](QWidget* pane) { find<QSlider>(pane, name)->setValue(value); };
    };
    const auto editor = [](QWidget* pane) { find<QAbstractButton>(pane, "targetEditor")->click(); };
    const auto then = [](std::function<void(QWidget*)> a, std::function<void(QWidget*)> b) {
        return [a, b](QWidget* pane) {
            a(pane);
            b(pane);
        };
    };

    const std::vector<RoundTrip> cases = {
        {"general", "override",
         [](QWidget* pane) {
             static_cast<GeneralPane*>(pane)->setPromptsForTesting([](QWidget*, const auto&) { return false; }, {});
             find<QAbstractButton>(pane, "overrideSystemProxySettingsOnLaunch")->click();
         },
         "overrideSystemProxySettingsOnLaunch", true},
        {"general", "menu bar icon", click("showIconInMenubar"), "showIconInMenubar", false},
        {"general", "sessions in tabs", choose("sessionOpeningBehavior", "Always"), "sessionOpeningBehavior",
         QStringLiteral("newTab")},
        {"general", "sessions in windows", choose("sessionOpeningBehavior", "Never"), "sessionOpeningBehavior",
         QStringLiteral("newWindow")},
        {"general", "shortcut",
         [](QWidget* pane) {
             auto* edit = find<QKeySequenceEdit>(pane, "toggleVardun");
             edit->setKeySequence(QKeySequence(QStringLiteral("Ctrl+Alt+V")));
             emit edit->editingFinished();
         },
         "toggleVardunShortcut", QStringLiteral("Ctrl+Alt+V")},
        {"display", "appearance", choose("appAppearance", "Dark"), "appAppearance", QStringLiteral("dark")},
        {"display", "table font size", slide("tableFontSize", 17), "tableFontSize", 17LL},
        {"display", "fixed-width tables", click("useMonospacedFont"), "useMonospacedFont", true},
        {"display", "viewer font size", slide("fontSize", 20), "viewerFontSize", 20LL},
        {"display", "viewer indent style", choose("indentStyle", "Tabs"), "viewerIndentStyle", QStringLiteral("tab")},
        {"display", "viewer tab width", spin("tabWidth", 2), "viewerTabWidth", 2LL},
        {"display", "viewer indent width", spin("indentWidth", 8), "viewerIndentWidth", 8LL},
        {"display", "viewer scrolling", click("scrollBeyondLastLine"), "viewerScrollBeyondLastLine", true},
        {"display", "editor font size", then(editor, slide("fontSize", 14)), "editorFontSize", 14LL},
        {"display", "editor indent style", then(editor, choose("indentStyle", "Tabs")), "editorIndentStyle",
         QStringLiteral("tab")},
        {"display", "editor tab width", then(editor, spin("tabWidth", 3)), "editorTabWidth", 3LL},
        {"display", "editor indent width", then(editor, spin("indentWidth", 1)), "editorIndentWidth", 1LL},
        {"display", "editor scrolling", then(editor, click("scrollBeyondLastLine")), "editorScrollBeyondLastLine",
         false},
        {"display", "editor font",
         [](QWidget* pane) {
             static_cast<DisplayEditingPane*>(pane)->applyPickedFont(DisplayEditingPane::Target::editor,
                                                                     QStringLiteral("DejaVu Sans Mono"), 15.5, true);
         },
         "editorFont", QStringLiteral("DejaVu Sans Mono")},
        {"display", "viewer font",
         [](QWidget* pane) {
             static_cast<DisplayEditingPane*>(pane)->applyPickedFont(DisplayEditingPane::Target::viewer,
                                                                     QStringLiteral("Liberation Mono"), 13, true);
         },
         "viewerFont", QStringLiteral("Liberation Mono")},
        {"proxies", "port", type("httpProxyPort", "9090"), "httpProxyPort", 9090LL},
        {"proxies", "automatic port", click("httpProxyAutoAssignPort"), "httpProxyAutoAssignPort", true},
        {"proxies", "all interfaces", click("httpProxyListenOnAllInterfaces"), "httpProxyListenOnAllInterfaces", false},
        {"proxies", "bypass list",
         [](QWidget* pane) {
             auto* hosts = find<QPlainTextEdit>(pane, "systemProxyExceptions");
             hosts->selectAll();
             QTest::keyClicks(hosts, QStringLiteral("localhost"));
             QTest::keyClick(hosts, Qt::Key_Return);
             QTest::keyClicks(hosts, QStringLiteral("*.test"));
         },
         "systemProxyExceptions", QStringLiteral("localhost\n*.test")},
        {"access", "default decision", choose("defaultAccessDecision", "Deny"), "defaultAccessDecision",
         QStringLiteral("Deny")},
        {"advanced", "request limit", choose("maximumRecordedRequestCount", "2,500"), "maximumRecordedRequestCount",
         2500LL},
        {"advanced", "body limit", choose("maximumRecordedMessageBodyBytes", "1 MB"), "maximumRecordedMessageBodyBytes",
         1000000LL},
        {"advanced", "save prompt", click("promptBeforeClosingUnsavedSessionWindow"),
         "promptBeforeClosingUnsavedSessionWindow", false},
        {"advanced", "clear confirmation", click("confirmBeforeClearingSessionList"),
         "confirmBeforeClearingSessionList", false},
        {"advanced", "GeoIP database",
         [](QWidget* pane) {
             auto* advanced = static_cast<AdvancedPane*>(pane);
             advanced->setGeoIPLoaderForTesting([](const QString&) {});
             advanced->loadGeoIPDatabase(QStringLiteral("/data/City.mmdb"));
         },
         "geoIPDatabasePath", QStringLiteral("/data/City.mmdb")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pane) + ": " + c.control);
        TearDown();
        SetUp();
        std::unique_ptr<QWidget> pane(makePane(c.pane));
        pane->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
        c.act(pane.get());
        const auto stored = inFile(QString::fromLatin1(c.storedName));
        ASSERT_TRUE(stored) << "not in preferences.json";
        EXPECT_EQ(*stored, c.stored) << stored->toString().toStdString();
        EXPECT_EQ(stored->typeId(), c.stored.typeId());
    }
}

TEST_F(SettingsPanesTest, ControlsFollowTheKeysWhoeverWritesThem)
{
    ProxiesPane proxies;
    DisplayEditingPane display;
    AdvancedPane advanced;
    auto* port = find<QLineEdit>(&proxies, "httpProxyPort");
    EXPECT_EQ(port->text(), QStringLiteral("8888"));
    Keys::httpProxyPort().set(8123);
    EXPECT_EQ(port->text(), QStringLiteral("8123"));
    Keys::httpProxyAutoAssignPort().set(true);
    EXPECT_FALSE(port->isEnabled());
    EXPECT_EQ(port->text(), QStringLiteral("8123")) << "the stored port stays shown";
    Keys::systemProxyExceptions().set(QStringLiteral("a b"));
    EXPECT_EQ(find<QPlainTextEdit>(&proxies, "systemProxyExceptions")->toPlainText(), QStringLiteral("a b"));

    // The target's rows follow its keys: the defaults, then another writer.
    // The font row shows what is drawn: the stored default, Menlo, is not
    // installed here, so the desktop's fixed-width font.
    const QString fixedFamily = QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
    auto* font = find<QLineEdit>(&display, "font");
    EXPECT_EQ(font->text(), fixedFamily);
    EXPECT_EQ(QFontInfo(font->font()).family(), fixedFamily);
    EXPECT_FALSE(inFile(QStringLiteral("viewerFont"))) << "and nothing written for it";
    Keys::viewerFont().set(QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(font->text(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(QFontInfo(font->font()).family(), QStringLiteral("DejaVu Sans Mono"));
    // Drawn in itself, the name is shown whole, from its first letter.
    EXPECT_GE(font->width(), font->fontMetrics().horizontalAdvance(font->text()) + 8);
    EXPECT_EQ(font->cursorPosition(), 0);
    Keys::viewerFont().set(QStringLiteral("Not A Font Here"));
    EXPECT_EQ(font->text(), fixedFamily);
    Keys::viewerFont().reset();
    EXPECT_EQ(find<QSlider>(&display, "fontSize")->value(), 12);
    EXPECT_FALSE(find<QCheckBox>(&display, "scrollBeyondLastLine")->isChecked());
    display.setTarget(DisplayEditingPane::Target::editor);
    EXPECT_EQ(find<QSlider>(&display, "fontSize")->value(), 13);
    EXPECT_TRUE(find<QCheckBox>(&display, "scrollBeyondLastLine")->isChecked());
    Keys::editorTabWidth().set(IndentSize(1));
    EXPECT_EQ(find<QSpinBox>(&display, "tabWidth")->value(), 1);
    Keys::appAppearance().set(Appearances::light);
    EXPECT_EQ(find<QComboBox>(&display, "appAppearance")->currentText(), QStringLiteral("Light"));

    EXPECT_EQ(find<QComboBox>(&advanced, "maximumRecordedRequestCount")->currentText(), QStringLiteral("Unlimited"));
    EXPECT_EQ(find<QLabel>(&advanced, "geoIPFile")->text(), QStringLiteral("Not selected"));
    Keys::maximumRecordedRequestCount().set(1234);
    EXPECT_EQ(find<QComboBox>(&advanced, "maximumRecordedRequestCount")->currentIndex(), -1)
        << "a value not offered selects nothing";
    EXPECT_EQ(Keys::maximumRecordedRequestCount().get(), 1234) << "and is left as it is";
}

// The pop-up menus as the user opens them, with a click on the shown
// button: their first choice stands apart, a line below it, and Down from
// it goes past the line to the next choice.
TEST_F(SettingsPanesTest, MenusSetTheirFirstChoiceApartWithALine)
{
    struct Case {
        const char* pane;
        const char* control;
        QStringList rows;
        QVariant stored; // after Down and Return from the first choice
    };
    const std::vector<Case> cases = {
        {"display", "appAppearance", {"Match System", "-", "Light", "Dark"}, QStringLiteral("light")},
        {"advanced", "maximumRecordedRequestCount", {"Unlimited", "-", "100", "500"}, 100},
        {"advanced", "maximumRecordedMessageBodyBytes", {"Unlimited", "-", "64 KB", "128 KB"}, 65536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        std::unique_ptr<QWidget> pane(makePane(c.pane));
        pane->show();
        pane->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(pane.get()));
        auto* combo = find<QComboBox>(pane.get(), c.control);
        ASSERT_EQ(combo->currentText(), c.rows.first()) << "the default";
        QTest::mouseClick(combo, Qt::LeftButton);
        QAbstractItemView* list = combo->view();
        ASSERT_TRUE(testing::spinUntil([list] { return list->isVisible(); }));
        QStringList rows;
        for (int row = 0; row < std::min<int>(combo->count(), static_cast<int>(c.rows.size())); ++row) {
            const QModelIndex index = list->model()->index(row, 0);
            const bool line = index.data(Qt::AccessibleDescriptionRole).toString() == QLatin1String("separator");
            rows << (line ? QStringLiteral("-") : index.data().toString());
        }
        EXPECT_EQ(rows.join(u'|').toStdString(), c.rows.join(u'|').toStdString());
        const QModelIndex line = list->model()->index(1, 0);
        EXPECT_FALSE(line.flags().testFlag(Qt::ItemIsSelectable)) << "the line is no choice";
        EXPECT_LT(list->visualRect(line).height(), list->visualRect(list->model()->index(0, 0)).height())
            << "drawn as a line, not a row";
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
        EXPECT_TRUE(testing::spinUntil([list] { return !list->isVisible(); }));
        EXPECT_EQ(combo->currentText(), c.rows[2]);
        EXPECT_EQ(inFile(QString::fromLatin1(c.control)), std::optional<QVariant>(c.stored));
    }
}

TEST_F(SettingsPanesTest, ThePortFieldCommitsOnReturnOrFocusLossAndRevertsWhatIsNoPort)
{
    ProxiesPane pane;
    QLineEdit other(&pane);
    pane.show();
    pane.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&pane));
    PortField* port = pane.portField();
    Keys::httpProxyPort().set(8080);

    struct Case {
        const char* typed;
        bool pressReturn;
        qint64 stored;
        const char* shown;
    };
    const Case cases[] = {
        {"abc", true, 8080, "8080"},        // no digits: the last valid port
        {"70000", true, 8080, "8080"},      // out of range
        {" 8 0 8 1 ", false, 8081, "8081"}, // leaving the field commits
        {"", true, 8081, "8081"},
        {"0", true, 8081, "8081"}, // automatic only through its check box
        {"1", true, 1, "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        port->setFocus();
        port->selectAll();
        QTest::keyClick(port, Qt::Key_Backspace);
        QTest::keyClicks(port, QString::fromUtf8(c.typed));
        if (*c.typed) {
            EXPECT_NE(Keys::httpProxyPort().get(), qint64(std::atoi(c.typed))) << "nothing before the commit";
        }
        if (c.pressReturn)
            QTest::keyClick(port, Qt::Key_Return);
        else
            other.setFocus();
        EXPECT_EQ(Keys::httpProxyPort().get(), c.stored);
        EXPECT_EQ(port->text(), QString::fromUtf8(c.shown));
        EXPECT_EQ(inFile(QStringLiteral("httpProxyPort")), QVariant(c.stored));
    }
}

TEST_F(SettingsPanesTest, TheExternalProxiesSheetWritesOnlyOnOK)
{
    ProxiesPane pane;
    ExternalProxiesSheet* opened = nullptr;
    pane.setSheetRunnerForTesting([&](QWidget* sheet) {
        sheet->setAttribute(Qt::WA_DeleteOnClose, false); // the test looks at it after it closed
        opened = static_cast<ExternalProxiesSheet*>(sheet);
    });

    pane.openExternalProxies();
    ASSERT_NE(opened, nullptr);
    find<QAbstractButton>(opened, "useExternalProxy")->click();
    QTest::keyClicks(find<QLineEdit>(opened, "host"), QStringLiteral("127.0.0.1"));
    find<QPushButton>(opened, "cancel")->click();
    EXPECT_FALSE(inFile(QStringLiteral("useExternalProxy")));
    EXPECT_FALSE(inFile(QStringLiteral("externalProxySettings")));
    delete opened;

    pane.openExternalProxies();
    ExternalProxiesSheet* sheet = opened;
    EXPECT_FALSE(find<QCheckBox>(sheet, "useExternalProxy")->isChecked()) << "a new sheet from the stored values";
    EXPECT_TRUE(find<QLineEdit>(sheet, "host")->text().isEmpty());
    find<QAbstractButton>(sheet, "useExternalProxy")->click();
    sheet->selectType(ExternalProxyType::socks);
    find<QListWidget>(sheet, "proxyTypes")->item(2)->setCheckState(Qt::Checked);
    QTest::keyClicks(find<QLineEdit>(sheet, "host"), QStringLiteral("127.0.0.1"));
    auto* port = find<QLineEdit>(sheet, "port");
    QTest::keyClicks(port, QStringLiteral("1080"));
    EXPECT_FALSE(find<QLineEdit>(sheet, "password")->isEnabled()) << "until authentication is asked for";
    find<QAbstractButton>(sheet, "requiresAuthentication")->click();
    QTest::keyClicks(find<QLineEdit>(sheet, "username"), QStringLiteral("me"));
    QTest::keyClicks(find<QLineEdit>(sheet, "password"), QStringLiteral("pw"));
    sheet->selectType(ExternalProxyType::http);
    EXPECT_TRUE(find<QLineEdit>(sheet, "host")->text().isEmpty()) << "each type its own fields";
    sheet->selectType(ExternalProxyType::socks);
    EXPECT_EQ(find<QLineEdit>(sheet, "host")->text(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(port->text(), QStringLiteral("1080"));

    // A failing secret store keeps the sheet open and the keys unwritten.
    std::vector<QString> errors;
    sheet->setErrorPresenterForTesting([&](const QString& e) { errors.push_back(e); });
    secrets->failNextCall(platform::SecretStoreError(platform::SecretStoreError::Kind::failure, "locked"));
    EXPECT_FALSE(sheet->commit());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_FALSE(inFile(QStringLiteral("externalProxySettings")));

    find<QPushButton>(sheet, "ok")->click();
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    EXPECT_EQ(inFile(QStringLiteral("useExternalProxy")), QVariant(true));
    const auto stored = Keys::externalProxySettings().get();
    EXPECT_TRUE(stored->socksProxy()->isEnabled());
    EXPECT_EQ(stored->socksProxy()->host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(stored->socksProxy()->port(), 1080);
    EXPECT_EQ(stored->socksProxy()->username(), QStringLiteral("me"));
    EXPECT_EQ(stored->socksProxy()->password(), QStringLiteral("pw"));
    EXPECT_FALSE(inFile(QStringLiteral("externalProxySettings"))->toString().contains(QStringLiteral("pw")));
    delete sheet;
}

TEST_F(SettingsPanesTest, TheExternalProxiesSheetShowsWholeHoweverLowItsWindow)
{
    for (const int windowHeight : {300, 1000}) {
        QWidget window;
        window.setGeometry(100, 100, 600, windowHeight);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ExternalProxiesSheet sheet(&window);
        sheet.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        QApplication::processEvents();
        // Nothing scrolls away: the bypass list and its switch show with the
        // buttons, the sheet's top on the window's.
        auto* content = find<QScrollArea>(&sheet, "externalProxiesContent");
        EXPECT_EQ(content->verticalScrollBar()->maximum(), 0) << windowHeight;
        for (const char* name : {"exceptions", "excludeSimpleHostnames", "ok"}) {
            QWidget* widget = find<QWidget>(&sheet, name);
            const QRect shown(widget->mapTo(&sheet, QPoint(0, 0)), widget->size());
            EXPECT_TRUE(sheet.rect().contains(shown)) << name << " " << windowHeight;
        }
        EXPECT_EQ(sheet.frameGeometry().top(), window.geometry().top()) << windowHeight;
    }
}

TEST(ExternalProxiesSheetGeometryTest, TakesItsHeightWithinTheScreenOnly)
{
    const QRect screen(0, 20, 1000, 780); // a panel above
    const int frame = 30;
    struct Case {
        const char* name;
        int natural;
        QRect owner;
        QRect expected;
    };
    const Case cases[] = {
        {"a low window: the sheet overhangs it", 500, {100, 100, 600, 300}, {160, 100, 480, 500}},
        {"a window near the bottom: raised onto the screen", 500, {100, 400, 600, 300}, {160, 270, 480, 500}},
        {"a screen lower than the sheet: it scrolls", 900, {100, 100, 600, 300}, {160, 20, 480, 750}},
        {"a window above the screen's top", 500, {100, 0, 600, 300}, {160, 20, 480, 500}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(externalProxiesSheetGeometry(c.natural, 480, c.owner, screen, frame), c.expected);
    }
}

TEST_F(SettingsPanesTest, AClearedUpstreamPortIsStoredAsNone)
{
    auto settings = ExternalProxySettings::make();
    settings->httpProxy()->setEnabled(true);
    settings->httpProxy()->setHost(QStringLiteral("127.0.0.1"));
    settings->httpProxy()->setPort(3128);
    Keys::externalProxySettings().set(settings);
    ExternalProxiesSheet sheet;
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    auto* port = find<QLineEdit>(&sheet, "port");
    EXPECT_EQ(port->text(), QStringLiteral("3128"));
    port->setFocus();
    port->selectAll();
    QTest::keyClick(port, Qt::Key_Backspace);
    EXPECT_EQ(port->text(), QString());
    find<QLineEdit>(&sheet, "host")->setFocus(); // leaving the field shows what is stored
    EXPECT_EQ(port->text(), QString());
    find<QPushButton>(&sheet, "ok")->click();
    EXPECT_EQ(Keys::externalProxySettings().get()->httpProxy()->port(), 0) << "what the field shows: no port";
}

TEST_F(SettingsPanesTest, AccessRulesAreNormalisedAddedAndEdited)
{
    const AccessControlList written {{QStringLiteral(" 10.0.0.1"), AccessDecision::allow},
                                     {QStringLiteral("10.0.0.1"), AccessDecision::deny},
                                     {QStringLiteral("host.example"), AccessDecision::allow}};
    Keys::accessControlList().set(written);
    AccessControlPane pane;
    AddAccessRuleSheet* sheet = nullptr;
    pane.setSheetRunnerForTesting([&](QDialog* s) { sheet = static_cast<AddAccessRuleSheet*>(s); });
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    EXPECT_EQ(Keys::accessControlList().get(), written) << "showing the pane writes nothing";
    QWidget* unknown = pane.findChild<QWidget*>(QStringLiteral("rule1"));
    ASSERT_NE(unknown, nullptr) << "shown normalised: one row per address";
    EXPECT_EQ(find<QLabel>(unknown, "network")->text(), QStringLiteral("host.example"));
    EXPECT_FALSE(find<QLabel>(unknown, "network")->isEnabled()) << "an entry this build cannot match is greyed";
    EXPECT_EQ(pane.findChild<QWidget*>(QStringLiteral("rule2")), nullptr);

    pane.openAddRuleSheet();
    ASSERT_NE(sheet, nullptr);
    auto* network = find<QLineEdit>(sheet, "network");
    auto* create = find<QPushButton>(sheet, "create");
    QTest::keyClicks(network, QStringLiteral("   "));
    EXPECT_FALSE(create->isEnabled());
    network->clear();
    QTest::keyClicks(network, QStringLiteral("FE80::/10"));
    EXPECT_TRUE(create->isEnabled());
    find<QRadioButton>(sheet, "deny")->click();
    create->click();
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    const AccessControlList expected {{QStringLiteral("10.0.0.1"), AccessDecision::deny},
                                      {QStringLiteral("host.example"), AccessDecision::allow},
                                      {QStringLiteral("fe80::/10"), AccessDecision::deny}};
    EXPECT_EQ(Keys::accessControlList().get(), expected) << "an edit stores the list normalised, unknown kept";
    EXPECT_TRUE(inFile(QStringLiteral("accessControlList")));

    // An address already listed changes its rule in place.
    pane.openAddRuleSheet();
    QTest::keyClicks(find<QLineEdit>(sheet, "network"), QStringLiteral("10.0.0.1"));
    find<QPushButton>(sheet, "create")->click();
    EXPECT_EQ(Keys::accessControlList().get().size(), 3u);
    EXPECT_EQ(Keys::accessControlList().get()[0].accessDecision, AccessDecision::allow);

    // The rows: a decision changed, then rules removed.
    QWidget* third = pane.findChild<QWidget*>(QStringLiteral("rule2"));
    ASSERT_NE(third, nullptr);
    find<QRadioButton>(third, "allow")->click();
    EXPECT_EQ(Keys::accessControlList().get()[2].accessDecision, AccessDecision::allow);
    find<QToolButton>(pane.findChild<QWidget*>(QStringLiteral("rule0")), "remove")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    find<QToolButton>(pane.findChild<QWidget*>(QStringLiteral("rule0")), "remove")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Keys::accessControlList().get(),
              (AccessControlList {{QStringLiteral("fe80::/10"), AccessDecision::allow}}));

    // Written elsewhere while shown: shown normalised, stored as written.
    Keys::accessControlList().set({{QStringLiteral("10.0.0.9 "), AccessDecision::deny}});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(find<QLabel>(pane.findChild<QWidget*>(QStringLiteral("rule0")), "network")->text(),
              QStringLiteral("10.0.0.9"));
    EXPECT_EQ(Keys::accessControlList().get()[0].network, QStringLiteral("10.0.0.9 "));
}

TEST_F(SettingsPanesTest, AccessRuleRowsDroppedMoveTheirRules)
{
    const auto rule = [](const char* network) {
        return AccessControlEntry {QString::fromLatin1(network), AccessDecision::allow};
    };
    AccessControlPane pane;
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    auto* host = find<QWidget>(&pane, "ruleRows");
    // A row dragged from `from` and dropped at the height `at` gives of the
    // rows shown now.
    const auto drop = [&](int from, const std::function<int()>& at) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        QMimeData mime;
        mime.setData(QStringLiteral("application/x-vardun-access-rule-row"), QByteArray::number(from));
        const QPointF point(10, at());
        QDragEnterEvent enter(point.toPoint(), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(host, &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent dropped(point, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(host, &dropped);
        EXPECT_TRUE(dropped.isAccepted());
    };
    const auto row = [&](int index) { return pane.findChild<QWidget*>(QStringLiteral("rule%1").arg(index)); };
    const struct {
        const char* name;
        int from;
        std::function<int()> at;
        AccessControlList expected;
    } cases[] = {
        {"first below the last",
         0,
         [&] { return row(2)->geometry().bottom(); },
         {rule("10.0.0.2"), rule("10.0.0.3"), rule("10.0.0.1")}},
        {"last to the top", 2, [] { return 0; }, {rule("10.0.0.3"), rule("10.0.0.1"), rule("10.0.0.2")}},
        {"onto its own place",
         1,
         [&] { return row(1)->geometry().center().y() - 1; },
         {rule("10.0.0.1"), rule("10.0.0.2"), rule("10.0.0.3")}},
        {"into the middle",
         0,
         [&] { return row(1)->geometry().bottom(); },
         {rule("10.0.0.2"), rule("10.0.0.1"), rule("10.0.0.3")}},
    };
    for (const auto& c : cases) {
        Keys::accessControlList().set({rule("10.0.0.1"), rule("10.0.0.2"), rule("10.0.0.3")});
        drop(c.from, c.at);
        EXPECT_EQ(Keys::accessControlList().get(), c.expected) << c.name;
    }
    EXPECT_EQ(inFile(QStringLiteral("accessControlList")).has_value(), true);

    // Something else dragged in is not taken.
    QMimeData text;
    text.setText(QStringLiteral("10.0.0.9"));
    QDragEnterEvent enter(QPoint(10, 10), Qt::MoveAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(host, &enter);
    EXPECT_FALSE(enter.isAccepted());
}

TEST_F(SettingsPanesTest, AnAccessRuleEditKeepsWhatWasAddedMeanwhile)
{
    Keys::accessControlList().set({{QStringLiteral("10.0.0.1"), AccessDecision::allow}});
    AccessControlPane pane;
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    QWidget* row = pane.findChild<QWidget*>(QStringLiteral("rule0"));
    ASSERT_NE(row, nullptr);
    // Another program adds a rule; the pane has not been told yet.
    QVariantList stored = inFile(QStringLiteral("accessControlList"))->toList();
    stored.append(AccessControlEntry {QStringLiteral("10.0.0.2"), AccessDecision::allow}.toJson());
    writeInFile(QStringLiteral("accessControlList"), stored);
    find<QRadioButton>(row, "deny")->click();
    EXPECT_EQ(Keys::accessControlList().get(),
              (AccessControlList {{QStringLiteral("10.0.0.1"), AccessDecision::deny},
                                  {QStringLiteral("10.0.0.2"), AccessDecision::allow}}));
}

TEST_F(SettingsPanesTest, TheOverrideSwitchOffersTheChangeAndShowsWhyItFailed)
{
    struct NotedAlerts final : AlertPresenter {
        int runModal(const Alert& alert) override
        {
            shown.push_back(alert);
            return Alert::firstButtonReturn + 1;
        }
        std::vector<Alert> shown;
    } noted;
    GeneralPane pane(updates, makeSystemProxyActionsWithoutHelper(), noted);
    std::vector<QString> asked;
    bool confirm = true;
    // The failure goes to the system proxy's alert, through the pane's presenter.
    pane.setPromptsForTesting(
        [&](QWidget*, const SystemProxyConfirmation& texts) {
            asked.push_back(texts.confirmButton);
            return confirm;
        },
        {});
    SystemProxyErrorAlert::setOpenSettingsPane([](const QString&) {});
    pane.show();
    find<QAbstractButton>(&pane, "overrideSystemProxySettingsOnLaunch")->click();
    EXPECT_EQ(asked, std::vector<QString> {QStringLiteral("Override")});
    const bool shown = testing::spinUntil([&] { return !noted.shown.empty(); });
    SystemProxyErrorAlert::setOpenSettingsPane({});
    ASSERT_TRUE(shown);
    EXPECT_EQ(noted.shown[0].messageText, QStringLiteral("Unable to update system proxy settings"));
    EXPECT_EQ(noted.shown[0].informativeText, QStringLiteral("The helper tool is not installed or enabled."));
    // The helper tool's row, on this very pane, mends it.
    EXPECT_EQ(noted.shown[0].buttons, (QStringList {QStringLiteral("Open Settings"), QStringLiteral("OK")}));
    EXPECT_TRUE(Keys::overrideSystemProxySettingsOnLaunch().get()) << "the user's choice stays";

    // Off while nothing is overridden: nothing to ask.
    find<QAbstractButton>(&pane, "overrideSystemProxySettingsOnLaunch")->click();
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_FALSE(Keys::overrideSystemProxySettingsOnLaunch().get());

    // Without an updater both update controls are off and say why.
    EXPECT_FALSE(find<QPushButton>(&pane, "checkForUpdates")->isEnabled());
    EXPECT_FALSE(find<QCheckBox>(&pane, "automaticallyChecksForUpdates")->isEnabled());
    EXPECT_TRUE(find<QLabel>(&pane, "updatesNote")->isVisible());
    EXPECT_EQ(find<QComboBox>(&pane, "sessionOpeningBehavior")->currentText(), QStringLiteral("Automatically"));
}

// The question itself, as the user meets it: whole in the box (a narrow
// box's title bar cut it), with the title bar naming the application.
TEST_F(SettingsPanesTest, TheOverrideQuestionStandsWholeInItsBox)
{
    GeneralPane pane(updates, makeSystemProxyActionsWithoutHelper(), alerts);
    pane.show();
    pane.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&pane));
    struct Seen {
        QString title;
        QString text;
        QString informativeText;
        QStringList buttons;
    };
    std::optional<Seen> seen;
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (seen || !box || !box->isVisible())
            return;
        seen = Seen {box->windowTitle(), box->text(), box->informativeText(), {}};
        for (QAbstractButton* button : box->buttons())
            seen->buttons << button->text().remove(QLatin1Char('&'));
        QTest::keyClick(box, Qt::Key_Escape); // Not Now
    });
    look.start();
    auto* override = find<QCheckBox>(&pane, "overrideSystemProxySettingsOnLaunch");
    override->setFocus();
    QTest::keyClick(override, Qt::Key_Space);
    look.stop();

    ASSERT_TRUE(seen) << "no question was asked";
    EXPECT_EQ(seen->title, QString()) << "the title bar cuts the question";
    EXPECT_EQ(seen->text, QStringLiteral("Do you want to override the system proxy settings now?"));
    EXPECT_EQ(seen->informativeText, QStringLiteral("Vardun will override the system proxy settings."));
    EXPECT_EQ(seen->buttons, (QStringList {QStringLiteral("Override"), QStringLiteral("Not Now")}));
    EXPECT_TRUE(Keys::overrideSystemProxySettingsOnLaunch().get()) << "\"Not Now\" keeps the user's choice";
}

TEST_F(SettingsPanesTest, TheShortcutRecorderSaysWhatStopsItsCombinationWorking)
{
    auto fake = std::make_shared<testing::FakeGlobalHotKey::Shared>();
    GlobalShortcut shortcut(std::make_unique<testing::FakeGlobalHotKey>(fake), {});
    GeneralPane pane(updates, makeSystemProxyActionsWithoutHelper(), alerts);
    pane.setGlobalShortcut(&shortcut);
    auto* recorder = find<QKeySequenceEdit>(&pane, "toggleVardun");
    auto* note = find<QLabel>(&pane, "toggleVardunNote");
    const QKeyCombination combination = Qt::ControlModifier | Qt::AltModifier | Qt::Key_V;

    fake->answer = platform::HotKeyGrab::taken;
    shortcut.setCombination(combination);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), QStringLiteral("This shortcut is in use by another application."));
    EXPECT_TRUE(recorder->isEnabled()) << "another combination may be free";
    EXPECT_EQ(fake->asked, std::vector(2, combination)) << "tried again when the pane showed";

    // A later grab that succeeds takes the note away.
    fake->answer = platform::HotKeyGrab::grabbed;
    shortcut.setCombination(Qt::ControlModifier | Qt::Key_F5);
    EXPECT_FALSE(note->isVisible());
    pane.hide();
    pane.show();
    EXPECT_EQ(fake->asked.size(), 3u) << "held: nothing to try again";

    fake->answer = platform::HotKeyGrab::noKey;
    shortcut.setCombination(Qt::ControlModifier | Qt::Key_VolumeUp);
    EXPECT_EQ(note->text(), QStringLiteral("This keyboard has no key for this shortcut."));
    EXPECT_TRUE(note->isVisible());

    // Where there are no global shortcuts the recorder is off and says why.
    testing::ScopedLogCapture log;
    GlobalShortcut unavailable(platform::makeUnavailableGlobalHotKey(QStringLiteral("None here.")), {});
    pane.setGlobalShortcut(&unavailable);
    EXPECT_FALSE(recorder->isEnabled());
    EXPECT_EQ(note->text(), QStringLiteral("None here."));
}

TEST_F(SettingsPanesTest, TheShortcutRecorderTakesOnlyCombinationsTheDesktopMayHold)
{
    Keys::toggleVardun().set(QStringLiteral("Ctrl+Alt+V"));
    GeneralPane pane(updates, makeSystemProxyActionsWithoutHelper(), alerts);
    pane.show();
    pane.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&pane));
    auto* recorder = find<QKeySequenceEdit>(&pane, "toggleVardun");
    auto* note = find<QLabel>(&pane, "toggleVardunNote");
    const QString needs = QStringLiteral("A shortcut needs Ctrl, Alt or Super, or a function key.");

    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* stored; // what the key holds afterwards
        bool refused;
    };
    // One after another, each from what the one before left.
    const Case cases[] = {
        {"a bare letter", Qt::Key_A, Qt::NoModifier, "Ctrl+Alt+V", true},
        {"Shift and a letter", Qt::Key_A, Qt::ShiftModifier, "Ctrl+Alt+V", true},
        {"Return", Qt::Key_Return, Qt::NoModifier, "Ctrl+Alt+V", true},
        {"Ctrl and a letter", Qt::Key_K, Qt::ControlModifier, "Ctrl+K", false},
        {"a bare digit", Qt::Key_5, Qt::NoModifier, "Ctrl+K", true},
        {"Super and a letter", Qt::Key_K, Qt::MetaModifier, "Meta+K", false},
        {"a function key alone", Qt::Key_F9, Qt::NoModifier, "F9", false},
        {"Shift and a function key", Qt::Key_F9, Qt::ShiftModifier, "Shift+F9", false},
        {"Ctrl and Escape", Qt::Key_Escape, Qt::ControlModifier, "Ctrl+Esc", false},
        {"Backspace clears", Qt::Key_Backspace, Qt::NoModifier, "", false},
        {"Alt and Delete", Qt::Key_Delete, Qt::AltModifier, "Alt+Del", false},
        {"Delete clears", Qt::Key_Delete, Qt::NoModifier, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->setFocus();
        QTest::keyClick(recorder, c.key, c.modifiers);
        EXPECT_EQ(Keys::toggleVardun().get(), QString::fromLatin1(c.stored));
        EXPECT_EQ(recorder->keySequence().toString(QKeySequence::PortableText), QString::fromLatin1(c.stored))
            << "the recorder shows what is stored";
        EXPECT_EQ(note->isVisible(), c.refused);
        if (c.refused) {
            EXPECT_EQ(note->text(), needs);
        }
    }

    // Escape gives up the recording: the shortcut stays, and the other
    // programs keep their Escape.
    recorder->setFocus();
    QTest::keyClick(recorder, Qt::Key_K, Qt::AltModifier);
    ASSERT_TRUE(recorder->hasFocus());
    QTest::keyClick(recorder, Qt::Key_Escape);
    EXPECT_EQ(Keys::toggleVardun().get(), QStringLiteral("Alt+K"));
    EXPECT_EQ(recorder->keySequence().toString(QKeySequence::PortableText), QStringLiteral("Alt+K"));
    EXPECT_FALSE(recorder->hasFocus());
}

TEST_F(SettingsPanesTest, TheHelperToolRowInstallsApprovesAndUninstalls)
{
    const std::filesystem::path helperProgram = folder.path() / "libexec" / "vardun-helper";
    std::filesystem::create_directories(helperProgram.parent_path());
    platform::writeFileAtomically(helperProgram, "#!/bin/sh\n", 0755);
    testing::FakeSystemctl systemctl;
    platform::PrivilegedHelperTool tool(
        {{helperProgram}, "/usr/bin/vardun", folder.path() / "units", true, systemctl.runner()});

    HelperStatusMonitor monitor([&] { return tool.status(); });
    GeneralPane pane(updates, makeSystemProxyActionsWithoutHelper(), alerts);
    auto* section = new HelperToolSection(tool, monitor);
    pane.setHelperToolSection(section);
    std::vector<HelperToolAlert::Kind> alerts;
    bool enableAtApproval = true;
    section->setShowAlertForTesting([&](QWidget*, const HelperToolAlert& alert) {
        alerts.push_back(alert.kind);
        return enableAtApproval;
    });
    pane.show();
    auto* status = find<QLabel>(&pane, "helperToolStatus");
    auto* action = find<QPushButton>(&pane, "helperToolAction");
    // systemctl answers off the main thread: nothing to offer until then.
    EXPECT_EQ(status->text(), QString());
    EXPECT_FALSE(action->isVisible());
    ASSERT_TRUE(testing::spinUntil([&] { return status->text() == QStringLiteral("Not Installed"); }));
    EXPECT_EQ(action->text(), QStringLiteral("Install"));
    EXPECT_TRUE(action->isVisible());

    // Masked by the user: the install asks for approval, and "Enable" in
    // the alert gives it.
    systemctl.isEnabled = "masked";
    action->click();
    EXPECT_EQ(alerts, std::vector<HelperToolAlert::Kind> {HelperToolAlert::Kind::approval});
    EXPECT_EQ(status->text(), QStringLiteral("Installed"));
    EXPECT_EQ(action->text(), QStringLiteral("Uninstall"));
    EXPECT_EQ(find<QLabel>(&pane, "helperToolIcon")->property("iconColor").value<QColor>(),
              statusColor(StatusColor::green, pane.palette()));

    action->click();
    EXPECT_EQ(status->text(), QStringLiteral("Not Installed"));
    ASSERT_TRUE(testing::spinUntil([&] { return !monitor.isReading(); }));

    // Left unapproved, then enabled elsewhere while the window was in the
    // background: the row follows when the window is active again.
    systemctl.isEnabled = "masked";
    enableAtApproval = false;
    action->click();
    EXPECT_EQ(status->text(), QStringLiteral("Approval Required"));
    EXPECT_EQ(action->text(), QStringLiteral("Enable"));
    ASSERT_TRUE(testing::spinUntil([&] { return !monitor.isReading(); }));
    systemctl.isEnabled = "enabled";
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(&pane, &deactivate);
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&pane, &activate);
    EXPECT_TRUE(testing::spinUntil([&] { return status->text() == QStringLiteral("Installed"); }));
    EXPECT_EQ(find<QWidget>(&pane, "helperToolSlot")->findChildren<QLabel*>().size(), 3) << "the placeholder went";
}

// No systemd user manager (a session started without one, a container):
// nothing is registered and Vardun starts the helper itself when it needs
// it. The row says so and offers nothing to press.
TEST_F(SettingsPanesTest, WithoutASystemdUserManagerTheHelperRowSaysVardunStartsItAndOffersNoButton)
{
    const std::filesystem::path helperProgram = folder.path() / "libexec" / "vardun-helper";
    std::filesystem::create_directories(helperProgram.parent_path());
    platform::writeFileAtomically(helperProgram, "#!/bin/sh\n", 0755);
    testing::FakeSystemctl systemctl;
    platform::PrivilegedHelperTool tool(
        {{helperProgram}, "/usr/bin/vardun", folder.path() / "units", false, systemctl.runner()});
    HelperStatusMonitor monitor([&] { return tool.status(); });
    GeneralPane pane(updates, makeSystemProxyActionsWithoutHelper(), alerts);
    auto* section = new HelperToolSection(tool, monitor);
    pane.setHelperToolSection(section);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    auto* status = find<QLabel>(&pane, "helperToolStatus");
    auto* action = find<QPushButton>(&pane, "helperToolAction");
    ASSERT_TRUE(testing::spinUntil([&] { return !status->text().isEmpty(); }));

    EXPECT_EQ(status->text(), QStringLiteral("Ready"));
    EXPECT_EQ(find<QLabel>(&pane, "helperToolIcon")->property("iconColor").value<QColor>(),
              statusColor(StatusColor::green, pane.palette()));
    EXPECT_FALSE(action->isVisible()) << "\"" << action->text().toStdString() << "\" would do nothing";
    const auto* note = find<QLabel>(&pane, "helperToolNote");
    EXPECT_EQ(note->text(),
              QStringLiteral("The Helper Tool is used to override system proxy settings.\nWithout a systemd user "
                             "manager, Vardun starts it when needed."));
    EXPECT_TRUE(testing::spinUntil([&] {
        return note->width() >= note->sizeHint().width() && note->height() >= note->sizeHint().height();
    })) << "the note is cut: "
        << note->width() << "x" << note->height() << " for " << note->sizeHint().width() << "x"
        << note->sizeHint().height();
    EXPECT_TRUE(systemctl.commands.empty());

    // The program gone: nothing to start, and where it was looked for is
    // one press away.
    std::filesystem::remove(helperProgram);
    section->model().refresh();
    ASSERT_TRUE(testing::spinUntil([&] { return status->text() == QStringLiteral("Not Found"); }));
    EXPECT_TRUE(action->isVisible());
    EXPECT_EQ(action->text(), QStringLiteral("Install"));
    EXPECT_EQ(find<QLabel>(&pane, "helperToolNote")->text(),
              QStringLiteral("The Helper Tool is used to override system proxy settings."));
}

// Without a systemd user manager, the restore at login that Vardun put in
// place when it started the helper is the one thing left behind: the row
// offers its removal while it is there, and a press takes it away.
TEST_F(SettingsPanesTest, WithoutASystemdUserManagerUninstallRemovesTheRestoreAtLogin)
{
    const std::filesystem::path helperProgram = folder.path() / "libexec" / "vardun-helper";
    std::filesystem::create_directories(helperProgram.parent_path());
    // A helper that ends at once: its start fails, after the entry is in place.
    platform::writeFileAtomically(helperProgram, "#!/bin/sh\n", 0755);
    testing::FakeSystemctl systemctl;
    const std::filesystem::path autostart = folder.path() / "autostart";
    const std::filesystem::path entry = autostart / "com.vardunapp.Vardun.Helper-restore.desktop";
    platform::PrivilegedHelperTool tool({{helperProgram},
                                         "/usr/bin/vardun",
                                         folder.path() / "units",
                                         false,
                                         systemctl.runner(),
                                         std::chrono::seconds(30),
                                         autostart});
    int restores = 0;
    tool.prepareForUninstall = [&] { ++restores; };
    ASSERT_FALSE(tool.startHelperIfNeeded());
    ASSERT_TRUE(std::filesystem::exists(entry)) << "the helper's start wrote no restore at login";

    HelperStatusMonitor monitor([&] { return tool.status(); });
    GeneralPane pane(updates, makeSystemProxyActionsWithoutHelper(), alerts);
    auto* section = new HelperToolSection(tool, monitor);
    pane.setHelperToolSection(section);
    std::vector<HelperToolAlert::Kind> told;
    section->setShowAlertForTesting([&](QWidget*, const HelperToolAlert& alert) {
        told.push_back(alert.kind);
        return false;
    });
    // As the settings window lays its panes out.
    pane.setFixedWidth(kSettingsPaneWidth);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    auto* status = find<QLabel>(&pane, "helperToolStatus");
    auto* action = find<QPushButton>(&pane, "helperToolAction");
    const auto* note = find<QLabel>(&pane, "helperToolNote");
    ASSERT_TRUE(testing::spinUntil([&] { return status->text() == QStringLiteral("Ready"); }));
    ASSERT_TRUE(action->isVisible());
    EXPECT_EQ(action->text(), QStringLiteral("Uninstall"));
    EXPECT_EQ(note->text(),
              QStringLiteral("The Helper Tool is used to override system proxy settings.\nWithout a systemd user "
                             "manager, Vardun starts it when needed.\nUninstall removes its restore of your proxy "
                             "settings at login;\nVardun puts it back the next time it starts the helper."));
    // The pane is shown and its text set: only the layout's pass is left.
    EXPECT_TRUE(testing::spinUntil(
        [&] { return note->width() >= note->sizeHint().width() && note->height() >= note->sizeHint().height(); },
        testing::kFollowUpLimit))
        << "the note is cut: " << note->width() << "x" << note->height() << " for " << note->sizeHint().width() << "x"
        << note->sizeHint().height();

    QTest::mouseClick(action, Qt::LeftButton, {}, action->rect().center());
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_EQ(restores, 1) << "the desktop's own settings come back first";
    EXPECT_TRUE(told.empty());
    EXPECT_TRUE(systemctl.commands.empty());
    EXPECT_EQ(status->text(), QStringLiteral("Ready"));
    EXPECT_FALSE(action->isVisible()) << "nothing is left to remove";
    EXPECT_EQ(note->text(), QStringLiteral("The Helper Tool is used to override system proxy settings.\nWithout a "
                                           "systemd user manager, Vardun starts it when needed."));

    // The helper started again while the window was in the background: the
    // entry is back, and so is its removal when the window is active again.
    ASSERT_FALSE(tool.startHelperIfNeeded());
    ASSERT_TRUE(std::filesystem::exists(entry));
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(&pane, &deactivate);
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&pane, &activate);
    EXPECT_TRUE(testing::spinUntil([&] { return action->isVisible(); }));
    EXPECT_EQ(action->text(), QStringLiteral("Uninstall"));
}

TEST_F(SettingsPanesTest, TheHelperToolAlertsShowTheirTitlesWhole)
{
    GeneralPane pane(updates, makeSystemProxyActionsWithoutHelper(), alerts);
    struct Case {
        HelperToolAlert::Kind kind;
        const char* title;
        QStringList buttons;
    };
    const Case cases[] = {
        {HelperToolAlert::Kind::installFailed, "Failed to install helper", {"OK"}},
        {HelperToolAlert::Kind::uninstallFailed, "Failed to uninstall helper", {"OK"}},
        {HelperToolAlert::Kind::approval, "Finish setting up Helper Tool", {"Enable", "OK"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const auto box = makeHelperAlertBox(&pane, {c.kind, QStringLiteral("Why.")});
        ASSERT_NE(box, nullptr);
        // A narrow box's title bar cuts a long title: it names the
        // application, and the title is the box's text.
        EXPECT_EQ(box->windowTitle(), QString());
        EXPECT_EQ(box->text(), QString::fromLatin1(c.title));
        EXPECT_EQ(box->informativeText(), QStringLiteral("Why."));
        box->show();
        const auto* shown = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(shown, nullptr);
        EXPECT_GE(shown->contentsRect().width(), shown->fontMetrics().horizontalAdvance(shown->text()))
            << "the title on one line";
        box->hide();
        QStringList buttons;
        for (QAbstractButton* button : box->buttons())
            buttons << button->text().remove(QLatin1Char('&'));
        EXPECT_EQ(buttons, c.buttons);
    }
    EXPECT_EQ(makeHelperAlertBox(&pane, {}), nullptr);
}

// Show in Folder beside the GeoIP database, with no file manager to show
// the file, on a desktop that cannot open its folder either: the failure
// is told over the window, as every failed launch is.
TEST_F(SettingsPanesTest, ShowInFolderOfTheGeoIPDatabaseThatTheDesktopCannotOpenIsTold)
{
    testing::DesktopWithoutFileManager desktop;
    const auto database = folder.path() / "City.mmdb";
    std::ofstream(database) << "kept";
    Keys::geoIPDatabasePath().set(QString::fromStdString(database.string()));
    AdvancedPane pane;
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    auto* reveal = find<QToolButton>(&pane, "revealGeoIPDatabase");
    QTest::mouseClick(reveal, Qt::LeftButton, {}, reveal->rect().center());

    testing::expectFolderOpenFailureTold(QString::fromStdString(folder.path().string()), pane.window());
    Keys::geoIPDatabasePath().reset();
}

TEST_F(SettingsPanesTest, AGeoIPDatabaseThatDoesNotLoadKeepsThePathStored)
{
    testing::ensureRuntimeStarted();
    platform::SecretStore::setSharedForTesting(secrets);
    AdvancedPane pane;
    pane.show();
    std::vector<QString> errors;
    pane.setGeoIPErrorPresenterForTesting([&](const QString& e) { errors.push_back(e); });
    Keys::geoIPDatabasePath().set(QStringLiteral("/data/Country.mmdb"));
    EXPECT_EQ(find<QLabel>(&pane, "geoIPFile")->text(), QStringLiteral("Country.mmdb"));
    EXPECT_TRUE(find<QPushButton>(&pane, "clearGeoIPDatabase")->isVisible());
    EXPECT_FALSE(find<QLabel>(&pane, "geoIPNote")->isVisible());

    // The engine refuses a file that is no database.
    const auto notADatabase = folder.path() / "broken.mmdb";
    std::FILE* f = std::fopen(notADatabase.c_str(), "w");
    std::fputs("not a database", f);
    std::fclose(f);
    pane.loadGeoIPDatabase(QString::fromStdString(notADatabase.string()));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_FALSE(errors[0].isEmpty());
    EXPECT_EQ(Keys::geoIPDatabasePath().get(), QStringLiteral("/data/Country.mmdb"));

    find<QPushButton>(&pane, "clearGeoIPDatabase")->click();
    EXPECT_FALSE(inFile(QStringLiteral("geoIPDatabasePath")));
    EXPECT_EQ(find<QLabel>(&pane, "geoIPFile")->text(), QStringLiteral("Not selected"));
    EXPECT_TRUE(find<QLabel>(&pane, "geoIPNote")->isVisible());
}

} // namespace
} // namespace vardun
