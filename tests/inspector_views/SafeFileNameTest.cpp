#include "inspector_views/SafeFileName.h"

#include <gtest/gtest.h>

namespace vardun {
namespace {

TEST(SafeFileName, NamesFromTrafficBecomeOneComponentInsideTheFolder)
{
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {"a/b/c.txt", "c.txt"},
        {"../../etc/passwd", "passwd"},
        {"..\\..\\windows\\win.ini", "win.ini"},
        {"..", "Body"},
        {".", "Body"},
        {"...", "Body"},
        {"", "Body"},
        {"/", "Body"},
        {"dir/", "dir"},
        {"x/..", "Body"},
        {".bashrc", "bashrc"},
        {"..hidden.txt", "hidden.txt"},
        {" . .profile", "profile"},
        {"a\tb\nc.txt", "abc.txt"},
        {"C:\\temp\\x.bin", "x.bin"},
        {"name:stream", "name_stream"},
        {"\x01\x02", "Body"},
        {"résumé.pdf", "résumé.pdf"},
    };
    for (const auto& c : cases) {
        const QString result = safeFileNameComponent(QString::fromUtf8(c.name), QStringLiteral("Body"));
        EXPECT_EQ(result, QString::fromUtf8(c.expected)) << c.name;
        EXPECT_FALSE(result.contains(u'/')) << c.name;
        EXPECT_FALSE(result.startsWith(u'.')) << c.name;
    }
}

TEST(SafeFileName, LongNamesFitOneFileSystemName)
{
    const QString name = QString(600, u'é') + QStringLiteral(".json");
    const QString result = safeFileNameComponent(name, QStringLiteral("Body"));
    EXPECT_LE(result.toUtf8().size(), 255);
    EXPECT_TRUE(result.endsWith(QStringLiteral(".json")));
}

TEST(SafeFileName, NamesHandedToOtherProgramsArePlain)
{
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"photo.png", "photo.png"},
        {"photo-2_b.PNG", "photo-2_b.PNG"},
        // xdg-email's compose string: attachment='…', fields apart at commas.
        {"a',to='x@example.test.png", "a__to__x_example.test.png"},
        {"it's, 100%.png", "it_s__100_.png"},
        {"%2e%2e%2fup.png", "_2e_2e_2fup.png"},
        // The shell: quotes, substitutions, globs, blanks.
        {"a\"b`c$(id)\\d.png", "d.png"},
        {"x*?[]~!#&;|<>{}=+@^.png", "x__________________.png"},
        {"two  spaces.png", "two__spaces.png"},
        {"a\tb\nc\x7f.png", "a_b_c_.png"},
        // Hidden direction changes and pictures are no letters.
        {"\u202egnp.exe", "_gnp.exe"},
        {"\U0001F600.png", "_.png"},
        // Letters and marks of any script stay.
        {"фото.png", "фото.png"},
        {"e\u0301te\u0301.png", "e\u0301te\u0301.png"},
        {"写真.png", "写真.png"},
        // Still one component, never hidden.
        {"../../.bashrc", "bashrc"},
        {"..\\..\\evil's.png", "evil_s.png"},
        {"...", "Body"},
        {"", "Body"},
        {"'''", "___"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plainFileNameComponent(QString::fromUtf8(c.name), QStringLiteral("Body")),
                  QString::fromUtf8(c.expected))
            << c.name;
}

} // namespace
} // namespace vardun
