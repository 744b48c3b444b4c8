#include "app/AppDelegate.h"
#include "app/MainMenu.h"
#include "app/RecentDocumentsMenu.h"
#include "core/flows/Archive.h"
#include "platform/RecentDocuments.h"
#include "tests/app/ShellTestSupport.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

#include <fstream>

namespace vardun {
namespace {

const char* const kOpenRecentHAR = R"({"log":{"version":"1.2","creator":{"name":"t","version":"1"},"entries":[]}})";

// The delegate with the desktop's recent files in a temporary list.
class OpenRecentTest : public testing::ShellWindowTest {
protected:
    void SetUp() override
    {
        ShellWindowTest::SetUp();
        recents.setClockForTesting([this] { return QDateTime::fromSecsSinceEpoch(1'700'000'000 + ++ticks, Qt::UTC); });
        services.recentDocuments = &recents;
        delegate = std::make_unique<AppDelegate>(*sessionManager, services);
        auto& s = delegate->services();
        s.runPreflightRepairs = [] { return true; };
        s.startRuntime = [] {};
        s.startProxies = [] {};
        s.quitApplication = [] {};
        s.keyWindow = [] { return nullptr; };
    }
    void TearDown() override
    {
        delegate.reset();
        ShellWindowTest::TearDown();
    }
    SessionWindowManager& windows() { return delegate->sessionWindowManager(); }

    QString pathIn(const std::string& name)
    {
        std::filesystem::create_directories((folder.path() / name).parent_path());
        return QString::fromStdString((folder.path() / name).string());
    }
    QString writeArchive(const std::string& name)
    {
        const QString path = pathIn(name);
        Archive::exportFile(path, {testing::makeTestFlow().flow}, {});
        return path;
    }
    QString writeFile(const std::string& name, const std::string& content)
    {
        const QString path = pathIn(name);
        std::ofstream(path.toStdString()) << content;
        return path;
    }
    QStringList titles()
    {
        QStringList out;
        for (auto* controller : windows().windowControllers())
            out.append(controller->session()->title());
        return out;
    }
    QMenu* openRecentMenu()
    {
        for (QAction* item : delegate->mainMenu().menus().front()->actions()) {
            if (item->menu() && item->text() == QStringLiteral("Open Recent"))
                return item->menu();
        }
        return nullptr;
    }
    // The items as the menu shows them when it opens ("-" a separator).
    QStringList openRecentItems()
    {
        QMenu* menu = openRecentMenu();
        if (!menu)
            return {QStringLiteral("<no Open Recent menu>")};
        emit menu->aboutToShow();
        QStringList items;
        for (QAction* item : menu->actions())
            items.append(item->isSeparator() ? QStringLiteral("-") : item->text());
        return items;
    }

    testing::TemporaryDirectory folder;
    platform::RecentDocuments recents {folder.path() / "data" / "recently-used.xbel"};
    int ticks = 0;
    std::unique_ptr<AppDelegate> delegate;
};

// An archive is a document of Vardun's; a HAR file, imported or exported,
// is not.
TEST_F(OpenRecentTest, ArchivesOpenedAreRecentDocumentsHARFilesImportedAreNot)
{
    const QString archive = writeArchive("Monday.vardun");
    const QString damaged = writeFile("damaged.vardun", "not an archive");
    const QString har = writeFile("api.har", kOpenRecentHAR);
    delegate->documents().openFiles({archive, damaged, har});
    ASSERT_TRUE(testing::spinUntil([&] { return windows().windowControllers().size() == 2; }));
    settle();
    QStringList opened = titles();
    opened.sort();
    EXPECT_EQ(opened, (QStringList {QStringLiteral("Monday"), QStringLiteral("api")}));
    EXPECT_EQ(recents.recentDocuments(), QStringList {archive});
}

TEST_F(OpenRecentTest, ArchivesSavedAreRecentDocumentsHARFilesExportedAreNot)
{
    auto* controller = open(unsavedSession());
    archivePathChoice = pathIn("saved.vardun");
    bool saved = false;
    controller->document().saveSessionArchive([&](bool done) { saved = done; });
    ASSERT_TRUE(saved);
    archivePathChoice = pathIn("exported.har");
    controller->document().exportHAR();
    ASSERT_TRUE(std::filesystem::exists(folder.path() / "exported.har"));
    EXPECT_EQ(recents.recentDocuments(), QStringList {pathIn("saved.vardun")});

    // A file that could not be written is no recent document.
    alerts.sheetsAnswerAtOnce = true;
    archivePathChoice = pathIn("missing folder/saved.vardun");
    std::filesystem::remove_all(folder.path() / "missing folder");
    controller->document().saveSessionArchive([&](bool done) { saved = done; });
    EXPECT_FALSE(saved);
    EXPECT_EQ(recents.recentDocuments(), QStringList {pathIn("saved.vardun")});
}

TEST_F(OpenRecentTest, TheMenuListsVardunsFilesMostRecentFirstAndOpensThem)
{
    const QString first = writeArchive("one/capture.vardun");
    const QString second = writeArchive("two/capture.vardun");
    const QString gone = writeArchive("gone.vardun");
    const QString latest = writeArchive("trace.vardun");
    for (const QString& path : {first, second, gone, latest})
        recents.noteNewRecentDocument(path);
    std::filesystem::remove(gone.toStdString());

    // Two files of one name show their folders.
    EXPECT_EQ(openRecentItems(), (QStringList {QStringLiteral("trace.vardun"), QStringLiteral("capture.vardun — two"),
                                               QStringLiteral("capture.vardun — one"), QStringLiteral("-"),
                                               QStringLiteral("Clear Menu")}));
    QMenu* menu = openRecentMenu();
    EXPECT_EQ(menu->actions()[1]->toolTip(), second);
    menu->actions()[1]->trigger();
    ASSERT_TRUE(testing::spinUntil([&] { return windows().windowControllers().size() == 1; }));
    settle();
    EXPECT_EQ(titles(), QStringList {QStringLiteral("capture")});
    EXPECT_EQ(windows().windowControllers()[0]->session()->allFlows().size(), 1u);
    // Opening it again made it the most recent.
    EXPECT_EQ(recents.recentDocuments().front(), second);
}

TEST_F(OpenRecentTest, ClearMenuTakesVardunsFilesOut)
{
    recents.noteNewRecentDocument(writeArchive("a.vardun"));
    ASSERT_EQ(openRecentItems().size(), 3);
    openRecentMenu()->actions().last()->trigger();
    EXPECT_TRUE(recents.recentDocuments().isEmpty());
    EXPECT_EQ(openRecentItems(), QStringList {QStringLiteral("Clear Menu")});
    EXPECT_FALSE(openRecentMenu()->actions().last()->isEnabled());
}

TEST_F(OpenRecentTest, WithoutRecentDocumentsTheMenuHoldsADisabledClearMenu)
{
    services.recentDocuments = nullptr;
    AppDelegate withoutRecents(*sessionManager, services);
    QMenu menu;
    RecentDocumentsMenu recent(&menu, withoutRecents.documents().recentDocuments(), [](const QString&) {});
    emit menu.aboutToShow();
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions()[0]->text(), QStringLiteral("Clear Menu"));
    EXPECT_FALSE(menu.actions()[0]->isEnabled());
}

TEST_F(OpenRecentTest, ALaterLaunchOpensItsFilesOrBringsVardunForward)
{
    // No window: a new session's.
    delegate->documents().openFilesFromLaterLaunch({});
    settle();
    EXPECT_EQ(titles(), QStringList {QStringLiteral("Session 1")});

    // Hidden with the application: shown again.
    delegate->services().hideApplication();
    ASSERT_FALSE(windows().windowControllers()[0]->window()->isVisible());
    delegate->documents().openFilesFromLaterLaunch({});
    settle();
    EXPECT_TRUE(windows().windowControllers()[0]->window()->isVisible());
    EXPECT_EQ(windows().windowControllers().size(), 1u);

    delegate->documents().openFilesFromLaterLaunch({writeFile("later.har", kOpenRecentHAR)});
    ASSERT_TRUE(testing::spinUntil([&] { return windows().windowControllers().size() == 2; }));
    settle();
    EXPECT_EQ(titles(), (QStringList {QStringLiteral("Session 1"), QStringLiteral("later")}));
}

} // namespace
} // namespace vardun
