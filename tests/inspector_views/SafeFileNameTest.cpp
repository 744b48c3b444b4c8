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

} // namespace
} // namespace vardun
