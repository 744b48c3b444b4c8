#include "sessions/MessageContentFileCache.h"
#include "foundation/utils/DomainError.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

namespace vardun {
namespace {

namespace fs = std::filesystem;

QByteArray readFile(const QUrl& url)
{
    QFile file(url.toLocalFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

unsigned modeOf(const QString& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

class MessageContentFileCacheTest : public ::testing::Test {
protected:
    testing::TemporaryDirectory temporary;
    QString directory = QString::fromStdString((temporary.path() / "app" / "TemporaryItems").string());
    MessageContentFileCache cache {directory};
};

TEST_F(MessageContentFileCacheTest, StoresEachContentInItsOwnPrivateFolderUnderItsName)
{
    const QUuid key = QUuid::createUuid();
    EXPECT_FALSE(fs::exists(directory.toStdString())) << "reading the location creates nothing";
    EXPECT_FALSE(cache.contentURL(key));

    const QUrl first = cache.store("first", QStringLiteral("image.heic"), key);
    const QUrl second = cache.store("second", QStringLiteral("image.heic"), key);

    EXPECT_NE(first, second);
    const QFileInfo firstInfo(first.toLocalFile());
    const QFileInfo secondInfo(second.toLocalFile());
    EXPECT_EQ(firstInfo.fileName(), QStringLiteral("image.heic"));
    EXPECT_NE(firstInfo.absolutePath(), secondInfo.absolutePath());
    EXPECT_EQ(QFileInfo(firstInfo.absolutePath()).absolutePath(), directory);
    // The folder is named with an upper-case UUID.
    const QString folderName = QFileInfo(firstInfo.absolutePath()).fileName();
    EXPECT_FALSE(QUuid::fromString(folderName).isNull());
    EXPECT_EQ(folderName, folderName.toUpper());

    EXPECT_EQ(cache.contentURL(key), second);
    EXPECT_EQ(readFile(first), QByteArray("first")) << "an earlier file stays until clear()";
    EXPECT_EQ(readFile(second), QByteArray("second"));

    EXPECT_EQ(modeOf(directory), 0700u);
    EXPECT_EQ(modeOf(firstInfo.absolutePath()), 0700u);
    EXPECT_EQ(modeOf(QFileInfo(directory).absolutePath()), 0700u) << "a folder made on the way is private too";
}

TEST_F(MessageContentFileCacheTest, KeysAreIndependentAndNamesAreKeptAsGiven)
{
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    const QUrl noExtension = cache.store(QByteArray(), QStringLiteral("README"), a);
    const QUrl odd = cache.store(QByteArray("\0\1\2", 3), QStringLiteral("archive.tar.zst~ é"), b);

    EXPECT_EQ(QFileInfo(noExtension.toLocalFile()).fileName(), QStringLiteral("README"));
    EXPECT_EQ(QFileInfo(odd.toLocalFile()).fileName(), QStringLiteral("archive.tar.zst~ é"));
    EXPECT_EQ(readFile(noExtension), QByteArray());
    EXPECT_EQ(readFile(odd), QByteArray("\0\1\2", 3));
    EXPECT_EQ(cache.contentURL(a), noExtension);
    EXPECT_EQ(cache.contentURL(b), odd);
}

TEST_F(MessageContentFileCacheTest, AVanishedFileIsForgotten)
{
    const QUuid key = QUuid::createUuid();
    const QUrl url = cache.store("x", QStringLiteral("x.bin"), key);
    ASSERT_TRUE(QFile::remove(url.toLocalFile()));

    EXPECT_FALSE(cache.contentURL(key));
    // Put back, the file is no longer known: the entry was forgotten.
    std::ofstream(url.toLocalFile().toStdString()) << "again";
    EXPECT_FALSE(cache.contentURL(key));
}

TEST_F(MessageContentFileCacheTest, ClearRemovesEverythingAndForgetsEveryKey)
{
    cache.clear(); // nothing stored yet: nothing to remove, no failure

    const QUuid key = QUuid::createUuid();
    const QUrl url = cache.store("x", QStringLiteral("x.txt"), key);
    cache.clear();
    EXPECT_FALSE(fs::exists(directory.toStdString()));
    EXPECT_FALSE(cache.contentURL(key));

    // Usable again after a clear.
    const QUrl again = cache.store("y", QStringLiteral("x.txt"), key);
    EXPECT_EQ(cache.contentURL(key), again);
    EXPECT_EQ(readFile(again), QByteArray("y"));
}

TEST_F(MessageContentFileCacheTest, HostileNamesStayInTheirFolder)
{
    const struct {
        QString given;
        QString stored;
    } cases[] = {
        {QStringLiteral("../../escape.txt"), QStringLiteral(".._.._escape.txt")},
        {QStringLiteral("/etc/passwd"), QStringLiteral("_etc_passwd")},
        {QStringLiteral("dir\\file.png"), QStringLiteral("dir_file.png")},
        {QString::fromUtf16(u"a\0b.txt", 7), QStringLiteral("a_b.txt")},
        {QStringLiteral("."), QStringLiteral("content")},
        {QStringLiteral(".."), QStringLiteral("content")},
        {QString(), QStringLiteral("content")},
        {QStringLiteral("..."), QStringLiteral("...")},
        {QStringLiteral(".hidden"), QStringLiteral(".hidden")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MessageContentFileCache::safeFileName(c.given), c.stored) << c.given.toStdString();
        const QUrl url = cache.store("x", c.given, QUuid::createUuid());
        const QFileInfo info(url.toLocalFile());
        EXPECT_EQ(info.fileName(), c.stored);
        EXPECT_EQ(QFileInfo(info.absolutePath()).absolutePath(), directory) << c.given.toStdString();
        EXPECT_TRUE(info.isFile());
    }
}

TEST_F(MessageContentFileCacheTest, OverlongNamesAreShortenedKeepingTheExtension)
{
    const QString longAscii = QString(300, u'a') + QStringLiteral(".png");
    const QString ascii = MessageContentFileCache::safeFileName(longAscii);
    EXPECT_EQ(ascii.toUtf8().size(), 255);
    EXPECT_TRUE(ascii.endsWith(QStringLiteral("aaa.png")));

    QString longWide;
    for (int i = 0; i < 100; ++i)
        longWide += QString::fromUtf8("é😀"); // 2 + 4 bytes, the emoji two UTF-16 units
    const QString wide = MessageContentFileCache::safeFileName(longWide + QStringLiteral(".json"));
    EXPECT_LE(wide.toUtf8().size(), 255);
    EXPECT_TRUE(wide.endsWith(QStringLiteral(".json")));
    EXPECT_EQ(QString::fromUtf8(wide.toUtf8()), wide) << "cut at a character boundary";

    const QUrl url = cache.store("x", longAscii, QUuid::createUuid());
    EXPECT_EQ(readFile(url), QByteArray("x"));
}

TEST_F(MessageContentFileCacheTest, FailuresThrowAndRememberNothing)
{
    const QUuid key = QUuid::createUuid();
    // A file where the cache's folder should be.
    fs::create_directories(temporary.path() / "app");
    std::ofstream((temporary.path() / "app" / "TemporaryItems").string()) << "in the way";
    try {
        cache.store("x", QStringLiteral("x"), key);
        FAIL() << "stored over a file";
    } catch (const DomainError& error) {
        EXPECT_EQ(error.domain(), kPosixErrorDomain);
        EXPECT_EQ(error.code(), ENOTDIR);
    }
    EXPECT_FALSE(cache.contentURL(key));
}

TEST_F(MessageContentFileCacheTest, RefusesAFolderReplacedByALinkAndMakesAnOpenFolderPrivate)
{
    const fs::path elsewhere = temporary.path() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directories(temporary.path() / "app");
    fs::create_directory_symlink(elsewhere, directory.toStdString());
    EXPECT_THROW(cache.store("x", QStringLiteral("x"), QUuid::createUuid()), DomainError);
    EXPECT_TRUE(fs::is_empty(elsewhere));

    fs::remove(directory.toStdString());
    fs::create_directory(directory.toStdString());
    fs::permissions(directory.toStdString(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                                 | fs::perms::others_read | fs::perms::others_exec);
    cache.store("x", QStringLiteral("x"), QUuid::createUuid());
    EXPECT_EQ(modeOf(directory), 0700u);
}

TEST_F(MessageContentFileCacheTest, RemovesLeftoversWithoutFollowingLinksOut)
{
    // What a crashed run left: stored files, a nested folder, and links
    // pointing out of the folder, to a folder and to a file.
    const QUrl stored = cache.store("left", QStringLiteral("left.txt"), QUuid::createUuid());
    const fs::path root = directory.toStdString();
    fs::create_directories(root / "A" / "B" / "C");
    std::ofstream((root / "A" / "B" / "C" / "deep.bin").string()) << "deep";
    const fs::path outside = temporary.path() / "outside";
    fs::create_directories(outside / "inner");
    std::ofstream((outside / "inner" / "keep.txt").string()) << "keep";
    std::ofstream((outside / "file.txt").string()) << "keep";
    fs::create_directory_symlink(outside, root / "folder-link");
    fs::create_directory_symlink(outside / "inner", root / "A" / "B" / "nested-link");
    fs::create_symlink(outside / "file.txt", root / "file-link");
    fs::create_symlink(temporary.path() / "missing", root / "dangling-link");

    EXPECT_TRUE(cache.removeLeftovers());
    EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
    EXPECT_FALSE(QFileInfo::exists(stored.toLocalFile()));
    EXPECT_TRUE(fs::exists(outside / "inner" / "keep.txt"));
    EXPECT_TRUE(fs::exists(outside / "file.txt"));
    EXPECT_TRUE(fs::exists(root.parent_path())) << "only the cache's own folder goes";
    EXPECT_TRUE(cache.removeLeftovers()) << "nothing left: nothing to do";

    // The cache works again, and its folder is private again.
    const QUrl again = cache.store("y", QStringLiteral("y.txt"), QUuid::createUuid());
    EXPECT_EQ(readFile(again), QByteArray("y"));
    EXPECT_EQ(modeOf(directory), 0700u);
}

TEST_F(MessageContentFileCacheTest, LeavesAloneWhatIsNotItsFolder)
{
    const fs::path root = directory.toStdString();
    const fs::path elsewhere = temporary.path() / "elsewhere";
    fs::create_directories(elsewhere);
    std::ofstream((elsewhere / "keep.txt").string()) << "keep";
    fs::create_directories(root.parent_path());

    // The folder replaced by a link to another one, then by a file: removal
    // and clear() touch neither the link's target nor the file.
    fs::create_directory_symlink(elsewhere, root);
    {
        testing::ScopedLogCapture log;
        EXPECT_FALSE(cache.removeLeftovers());
        cache.clear();
        EXPECT_EQ(log.sink().count(platform::LogLevel::error), 2u) << "each refusal is logged";
    }
    EXPECT_TRUE(fs::is_symlink(root));
    EXPECT_TRUE(fs::exists(elsewhere / "keep.txt"));

    fs::remove(root);
    std::ofstream(root.string()) << "in the way";
    {
        testing::ScopedLogCapture log;
        EXPECT_FALSE(cache.removeLeftovers());
    }
    EXPECT_TRUE(fs::is_regular_file(root));
}

TEST(MessageContentFileCacheLocationTest, LivesInTheUsersCacheFolder)
{
    const QString cacheHome = QString::fromUtf8(std::getenv("XDG_CACHE_HOME"));
    ASSERT_FALSE(cacheHome.isEmpty());
    EXPECT_EQ(MessageContentFileCache::defaultTemporaryDirectory(),
              cacheHome + QStringLiteral("/vardun/TemporaryItems"));
    {
        testing::ScopedEnv noCacheHome("XDG_CACHE_HOME", "");
        EXPECT_EQ(MessageContentFileCache::defaultTemporaryDirectory(),
                  QString::fromUtf8(std::getenv("HOME")) + QStringLiteral("/.cache/vardun/TemporaryItems"));
    }

    auto& shared = MessageContentFileCache::shared();
    EXPECT_EQ(&shared, &MessageContentFileCache::shared());
    EXPECT_EQ(shared.temporaryDirectory(), MessageContentFileCache::defaultTemporaryDirectory());
    const QUuid key = QUuid::createUuid();
    const QUrl url = shared.store("shared", QStringLiteral("s.txt"), key);
    EXPECT_TRUE(url.toLocalFile().startsWith(shared.temporaryDirectory() + u'/'));
    EXPECT_EQ(modeOf(shared.temporaryDirectory()), 0700u);
    shared.clear();
    EXPECT_FALSE(shared.contentURL(key));
    EXPECT_FALSE(QDir(shared.temporaryDirectory()).exists());
}

} // namespace
} // namespace vardun
