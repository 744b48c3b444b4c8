#include "foundation/utils/FileManagerExtensions.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

namespace vardun {
namespace {

namespace fs = std::filesystem;

class FileManagerExtensionsTest : public ::testing::Test {
protected:
    QUrl url(const fs::path& relative) const
    {
        return QUrl::fromLocalFile(QString::fromStdString((temp_.path() / relative).string()));
    }
    fs::path path(const fs::path& relative) const { return temp_.path() / relative; }
    void writeFile(const fs::path& relative, const std::string& contents) const
    {
        std::ofstream(path(relative)) << contents;
    }
    static std::string contents(const fs::path& p)
    {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    testing::TemporaryDirectory temp_;
};

TEST_F(FileManagerExtensionsTest, ThrowsTheErrorOfWhatStandsInTheWay)
{
    writeFile("file", "x");
    fs::create_directory(path("folder"));
    const QUrl web(QStringLiteral("https://example.com/folder"));
    const struct {
        const char* name;
        void (*operation)(const QUrl&);
        QUrl location;
        std::string domain;
        std::int64_t code;
        std::string description;
    } cases[] = {
        {"folder over a file", ensureDirectoryExists, url("file"), kUrlErrorDomain, 0, "URL already exists as a file."},
        {"file over a folder", ensureFileExists, url("folder"), kUrlErrorDomain, 0,
         "URL already exists as a directory."},
        {"folder at a web location", ensureDirectoryExists, web, kUrlErrorDomain, -1000, "The URL is not a file URL."},
        {"file at a web location", ensureFileExists, web, kUrlErrorDomain, -1000, "The URL is not a file URL."},
        {"folder at a plain path", ensureDirectoryExists, QUrl(QString::fromStdString(path("new").string())),
         kUrlErrorDomain, -1000, "The URL is not a file URL."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.operation(c.location);
            ADD_FAILURE() << "nothing thrown";
        } catch (const DomainError& error) {
            EXPECT_EQ(error.domain(), c.domain);
            EXPECT_EQ(error.code(), c.code);
            EXPECT_EQ(std::string(error.what()), c.description);
        }
    }
    EXPECT_EQ(contents(path("file")), "x");
    EXPECT_TRUE(fs::is_directory(path("folder")));
    EXPECT_FALSE(fs::exists(path("new")));
}

TEST_F(FileManagerExtensionsTest, EnsureDirectoryCreatesMissingParentsAndKeepsExistingFolders)
{
    ensureDirectoryExists(url("a/b/c"));
    EXPECT_TRUE(fs::is_directory(path("a/b/c")));

    writeFile("a/b/c/kept", "kept");
    ensureDirectoryExists(url("a/b/c"));
    EXPECT_EQ(contents(path("a/b/c/kept")), "kept");

    // A folder reached through a link counts as a folder.
    fs::create_directory_symlink(path("a/b"), path("link"));
    EXPECT_NO_THROW(ensureDirectoryExists(url("link")));
}

TEST_F(FileManagerExtensionsTest, EnsureDirectoryReportsTheSystemErrorOfTheCreation)
{
    writeFile("file", "x");
    try {
        ensureDirectoryExists(url("file/child"));
        ADD_FAILURE() << "nothing thrown";
    } catch (const DomainError& error) {
        EXPECT_EQ(error.domain(), kPosixErrorDomain);
        EXPECT_EQ(error.code(), ENOTDIR);
    }
}

TEST_F(FileManagerExtensionsTest, EnsureFileCreatesAnEmptyFileOnlyWhereNothingStands)
{
    ensureFileExists(url("new"));
    EXPECT_TRUE(fs::is_regular_file(path("new")));
    EXPECT_EQ(fs::file_size(path("new")), 0u);

    writeFile("existing", "contents");
    ensureFileExists(url("existing"));
    EXPECT_EQ(contents(path("existing")), "contents");

    // A failed creation is not reported.
    EXPECT_NO_THROW(ensureFileExists(url("missing/new")));
    EXPECT_FALSE(fs::exists(path("missing")));
}

TEST_F(FileManagerExtensionsTest, DirectoryExistsOnlyForFolders)
{
    writeFile("file", "x");
    fs::create_directory(path("folder"));
    fs::create_directory_symlink(path("folder"), path("link"));
    const struct {
        QUrl location;
        bool expected;
    } cases[] = {
        {url("folder"), true},
        {url("link"), true},
        {url("file"), false},
        {url("nothing"), false},
        {QUrl(QStringLiteral("https://example.com/")), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(directoryExists(c.location), c.expected) << c.location.toString().toStdString();
}

TEST(DomainErrorTest, OstraErrorCarriesTheCallersMessageAndCode)
{
    const DomainError error = makeOstraError(QStringLiteral("Häsch kein Zertifikat"), 42);
    EXPECT_EQ(error.domain(), "OstraErrorDomain");
    EXPECT_EQ(error.code(), 42);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Häsch kein Zertifikat"));
    EXPECT_STREQ(error.what(), "H\xC3\xA4sch kein Zertifikat");
}

} // namespace
} // namespace vardun
