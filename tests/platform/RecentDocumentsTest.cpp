#include "platform/AtomicFile.h"
#include "platform/RecentDocuments.h"
#include "platform/XdgPaths.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QUrl>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

using vardun::platform::readFile;
using vardun::platform::RecentDocuments;

namespace {

class RecentDocumentsTest : public ::testing::Test {
protected:
    RecentDocumentsTest() : list(dir.path() / "share" / "recently-used.xbel")
    {
        list.setClockForTesting([this] { return QDateTime::fromSecsSinceEpoch(1'700'000'000 + ++ticks, Qt::UTC); });
    }

    QString makeFile(const std::string& name)
    {
        const auto path = dir.path() / name;
        std::ofstream(path) << "contents";
        return QString::fromStdString(path.string());
    }

    void copyFixture()
    {
        std::filesystem::create_directories(list.file().parent_path());
        std::filesystem::copy_file(vardun::testing::sourceRoot() / "tests/platform/fixtures/recently-used.xbel",
                                   list.file());
    }

    vardun::testing::TemporaryDirectory dir;
    RecentDocuments list;
    int ticks = 0;
};

} // namespace

TEST_F(RecentDocumentsTest, RecordsArchivesAndHARFilesMostRecentFirst)
{
    const QString archive = makeFile("login.vardun");
    const QString har = makeFile("shop.HAR");
    const QString other = makeFile("notes.txt");
    list.noteNewRecentDocument(archive);
    list.noteNewRecentDocument(har);
    list.noteNewRecentDocument(other);
    EXPECT_EQ(list.recentDocuments(), (QStringList {har, archive}));
    list.noteNewRecentDocument(archive);
    EXPECT_EQ(list.recentDocuments(), (QStringList {archive, har}));
    EXPECT_EQ(list.recentDocuments(1), QStringList {archive});

    // A file made by the list is the user's alone, as the desktop keeps it.
    struct stat status {};
    ASSERT_EQ(::stat(list.file().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(RecentDocumentsTest, ListsOnlyFilesThatStillExist)
{
    const QString kept = makeFile("kept.vardun");
    const QString removed = makeFile("removed.vardun");
    list.noteNewRecentDocument(kept);
    list.noteNewRecentDocument(removed);
    std::filesystem::remove(removed.toStdString());
    EXPECT_EQ(list.recentDocuments(), QStringList {kept});
}

TEST_F(RecentDocumentsTest, RelativePathsAreRecordedAbsolute)
{
    const QString archive = makeFile("relative.vardun");
    const QString previous = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(dir.path().string()));
    list.noteNewRecentDocument(QStringLiteral("./relative.vardun"));
    QDir::setCurrent(previous);
    EXPECT_EQ(list.recentDocuments(), QStringList {archive});
}

TEST_F(RecentDocumentsTest, OtherWritersEntriesSurviveEveryChange)
{
    copyFixture();
    const QString archive = makeFile("mine.vardun");
    list.noteNewRecentDocument(archive);

    // Another application records a file in between, as GTK does.
    GBookmarkFile* glib = g_bookmark_file_new();
    ASSERT_TRUE(g_bookmark_file_load_from_file(glib, list.file().c_str(), nullptr));
    g_bookmark_file_add_application(glib, "file:///home/ada/letter.odt", "libreoffice", "libreoffice %u");
    ASSERT_TRUE(g_bookmark_file_to_file(glib, list.file().c_str(), nullptr));
    g_bookmark_file_free(glib);

    const QString har = makeFile("export.har");
    list.noteNewRecentDocument(har);
    EXPECT_EQ(list.recentDocuments(), (QStringList {har, archive}));

    glib = g_bookmark_file_new();
    ASSERT_TRUE(g_bookmark_file_load_from_file(glib, list.file().c_str(), nullptr));
    EXPECT_TRUE(g_bookmark_file_has_application(glib, "file:///home/ada/letter.odt", "libreoffice", nullptr));
    EXPECT_TRUE(g_bookmark_file_has_application(glib, "file:///home/ada/notes/to%20do.txt", "gedit", nullptr));

    // Clearing takes Vardun out and leaves everyone else.
    list.clearRecentDocuments();
    EXPECT_TRUE(list.recentDocuments().isEmpty());
    g_bookmark_file_free(glib);
    glib = g_bookmark_file_new();
    ASSERT_TRUE(g_bookmark_file_load_from_file(glib, list.file().c_str(), nullptr));
    EXPECT_TRUE(g_bookmark_file_has_application(glib, "file:///home/ada/letter.odt", "libreoffice", nullptr));
    EXPECT_TRUE(
        g_bookmark_file_has_application(glib, "file:///home/ada/captures/shop.har", "org.gnome.TextEditor", nullptr));
    EXPECT_FALSE(g_bookmark_file_has_item(glib, "file:///home/ada/captures/login%20flow.vardun"));
    const std::string mine = QUrl::fromLocalFile(archive).toString(QUrl::FullyEncoded).toStdString();
    EXPECT_FALSE(g_bookmark_file_has_item(glib, mine.c_str()));
    g_bookmark_file_free(glib);
}

TEST_F(RecentDocumentsTest, ABrokenListIsLeftAsItIs)
{
    std::filesystem::create_directories(list.file().parent_path());
    const std::string broken = "<?xml version=\"1.0\"?>\n<xbel version=\"1.0\"><bookmark href=\"file:///a\">";
    std::ofstream(list.file()) << broken;
    const QString archive = makeFile("after.vardun");
    vardun::testing::ScopedLogCapture log;
    list.noteNewRecentDocument(archive);
    list.clearRecentDocuments();
    EXPECT_TRUE(list.recentDocuments().isEmpty());
    EXPECT_EQ(readFile(list.file()), broken);
    EXPECT_GE(log.sink().count(vardun::platform::LogLevel::error), 1u);
}

TEST_F(RecentDocumentsTest, WithoutAListNothingIsListedAndTheFirstUseMakesOne)
{
    EXPECT_TRUE(list.recentDocuments().isEmpty());
    list.clearRecentDocuments();
    EXPECT_FALSE(std::filesystem::exists(list.file()));
    const QString har = makeFile("first.har");
    list.noteNewRecentDocument(har);
    EXPECT_EQ(list.recentDocuments(), QStringList {har});
}

TEST(RecentDocumentsDefaultTest, TheListIsTheDesktopsInTheDataFolder)
{
    EXPECT_EQ(RecentDocuments::defaultFile(), vardun::platform::xdgDataHome() / "recently-used.xbel");
    EXPECT_EQ(RecentDocuments::mimeTypeOf(QStringLiteral("/a/b.vardun")),
              QStringLiteral("application/x-vardun-session"));
    EXPECT_EQ(RecentDocuments::mimeTypeOf(QStringLiteral("b.Har")), QStringLiteral("application/x-har"));
    EXPECT_FALSE(RecentDocuments::mimeTypeOf(QStringLiteral("b.json")));
}
