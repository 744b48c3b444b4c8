#include "platform/DesktopEntryExec.h"

#include <gtest/gtest.h>

#include <optional>

namespace vardun::platform {
namespace {

TEST(DesktopEntryExec, ExecLinesAreSplitAndFilledInForADocumentOrNone)
{
    const DesktopEntryExecValues values {QStringLiteral("The App"), QStringLiteral("app-icon"),
                                         QStringLiteral("/apps/the app.desktop")};
    const DesktopEntryDocument document {QStringLiteral("/tmp/a picture.png"),
                                         QStringLiteral("file:///tmp/a%20picture.png")};
    const struct {
        const char* exec;
        bool withDocument;
        QStringList expected;
    } cases[] = {
        {"app %f", true, {"app", "/tmp/a picture.png"}},
        {"app %F --flag", true, {"app", "/tmp/a picture.png", "--flag"}},
        {"app %u", true, {"app", "file:///tmp/a%20picture.png"}},
        {"app %U", false, {"app"}},
        {"app %f --flag", false, {"app", "--flag"}},
        // A line that takes no document gets it at its end.
        {"app --new", true, {"app", "--new", "/tmp/a picture.png"}},
        {"app --file=%f", true, {"app", "--file=/tmp/a picture.png"}},
        {"app --x%u", false, {"app", "--x"}},
        // Deprecated codes go, and an argument they alone made goes with them.
        {"app %d %f %n", true, {"app", "/tmp/a picture.png"}},
        {"app %D %N %v %m --x", false, {"app", "--x"}},
        {"app %d%n", true, {"app", "/tmp/a picture.png"}},
        {"app %z", false, {"app"}},
        {"app %i", false, {"app", "--icon", "app-icon"}},
        {"app --name=%c --from=%k", false, {"app", "--name=The App", "--from=/apps/the app.desktop"}},
        {"app 100%% %%", false, {"app", "100%", "%"}},
        {"app 50%", false, {"app", "50%"}},
        // An argument written empty is the program's to have.
        {"app \"\" %f", true, {"app", "", "/tmp/a picture.png"}},
        {"\"/opt/my app/bin\" \"a \\\"q\\\" \\$x \\`y\\` \\\\\"", false, {"/opt/my app/bin", "a \"q\" $x `y` \\"}},
        {"  app\t--tab  ", false, {"app", "--tab"}},
        {"", true, {}},
    };
    for (const auto& c : cases) {
        const QStringList exec = desktopEntryExecArguments(QString::fromUtf8(c.exec));
        const std::optional<DesktopEntryDocument> given = c.withDocument ? std::optional(document) : std::nullopt;
        EXPECT_EQ(expandDesktopEntryExec(exec, values, given), c.expected)
            << c.exec << (c.withDocument ? " with a document" : "");
    }

    // No icon: %i is nothing.
    EXPECT_EQ(expandDesktopEntryExec({"app", "%i"}, {}), QStringList {"app"});
}

} // namespace
} // namespace vardun::platform
