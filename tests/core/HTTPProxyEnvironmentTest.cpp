#include "core/services/HTTPProxyEnvironment.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <vector>

namespace vardun {
namespace {

const QStringList kNames = {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"};

// The status command's six framed lines, as its own shell-quoted words.
QStringList statusLines(const HTTPProxyEnvironment& environment)
{
    QString command = environment.shellStatusCommand();
    const QString prefix = "/usr/bin/printf '%s\\n' ";
    EXPECT_TRUE(command.startsWith(prefix));
    EXPECT_EQ(prefix.size(), 23);
    command.remove(0, prefix.size());
    QStringList lines = command.split("' '");
    if (!lines.isEmpty()) {
        lines.first().remove(0, 1);
        lines.last().chop(1);
    }
    return lines;
}

QString runShell(const QString& command)
{
    QProcess shell;
    shell.start("/bin/sh", {"-c", command});
    EXPECT_TRUE(shell.waitForFinished(10000));
    EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    return QString::fromUtf8(shell.readAllStandardOutput());
}

TEST(HTTPProxyEnvironment, ComesOnlyFromARunningListener)
{
    const auto running = HTTPProxyEnvironment::forRunningPort(8080);
    ASSERT_TRUE(running.has_value());
    EXPECT_EQ(running->proxyAddress(), "127.0.0.1:8080");
    EXPECT_EQ(running->proxyURL(), "http://127.0.0.1:8080");
    EXPECT_EQ(*running, HTTPProxyEnvironment("127.0.0.1:8080"));
    EXPECT_FALSE(HTTPProxyEnvironment::forRunningPort(std::nullopt).has_value());
    EXPECT_NE(HTTPProxyEnvironment("127.0.0.1:8080"), HTTPProxyEnvironment("127.0.0.1:8081"));
}

TEST(HTTPProxyEnvironment, RendersEveryFormInVariableOrder)
{
    struct Case {
        QString address;
        QString quotedURL;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1:8080", "'http://127.0.0.1:8080'"},
        {"[::1]:9090", "'http://[::1]:9090'"},
        {"it's:1", "'http://it'\\''s:1'"},
        {"a''b", "'http://a'\\'''\\''b'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        const HTTPProxyEnvironment environment(c.address);
        const QString url = "http://" + c.address;
        EXPECT_EQ(environment.proxyURL(), url);

        const auto values = environment.values();
        EXPECT_EQ(values.size(), 4);
        for (const QString& name : kNames)
            EXPECT_EQ(values.value(name), url);

        QStringList assignments, exports, items;
        for (const QString& name : kNames) {
            assignments.append(name + "=" + url);
            exports.append("export " + name + "=" + c.quotedURL);
            items.append(name + "=" + c.quotedURL);
        }
        EXPECT_EQ(environment.environmentAssignments(), assignments);
        EXPECT_EQ(environment.shellExportLines(), exports);
        EXPECT_EQ(environment.shellExportCommand(), "export " + items.join(' '));
        EXPECT_EQ(environment.shellSetupCommand(),
                  environment.shellExportCommand() + "; " + environment.shellStatusCommand());
        EXPECT_EQ(environment.clearedShellSetupCommand(), "/usr/bin/clear; " + environment.shellSetupCommand());
        const QString execTail = "; exec \"${SHELL:-/bin/sh}\" -l";
        EXPECT_EQ(execTail.size(), 29);
        EXPECT_EQ(environment.interactiveShellCommand(), environment.shellSetupCommand() + execTail);
    }
}

TEST(HTTPProxyEnvironment, FramesTheStatusMessageAroundTheAddress)
{
    struct Case {
        QString address;
        int width;      // of every line
        int addressGap; // spaces after the address on both variable lines
        int titleGap;   // spaces after the title
    };
    const std::vector<Case> cases = {
        {"127.0.0.1:8080", 48, 18, 4},
        {QString(32, 'a'), 48, 0, 4},
        {QString(40, 'a'), 56, 0, 12},
        // Characters, not bytes or UTF-16 units: e + combining acute, and an
        // emoji outside the BMP, are one character each.
        {QString::fromUtf8("caf"
                           "e\xcc\x81"
                           ":1"),
         48, 45 - 13 - 6, 4},
        {QString::fromUtf8("\xf0\x9f\x98\x80:1"), 48, 45 - 13 - 3, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        const QStringList lines = statusLines(HTTPProxyEnvironment(c.address));
        ASSERT_EQ(lines.size(), 6);
        const int w = c.width - 3;
        EXPECT_EQ(lines[0], QChar(0x256D) + QString(w + 1, QChar(0x2500)) + QChar(0x256E));
        // The notice starts with its words, nothing before them.
        EXPECT_EQ(lines[1], QChar(0x2502) + QString(" Vardun proxy is configured for this shell")
                                + QString(c.titleGap, ' ') + QChar(0x2502));
        EXPECT_EQ(lines[2], QChar(0x2502) + QString(w + 1, ' ') + QChar(0x2502));
        EXPECT_EQ(lines[3],
                  QChar(0x2502) + QString(" HTTP_PROXY:  ") + c.address + QString(c.addressGap, ' ') + QChar(0x2502));
        EXPECT_EQ(lines[4],
                  QChar(0x2502) + QString(" HTTPS_PROXY: ") + c.address + QString(c.addressGap, ' ') + QChar(0x2502));
        EXPECT_EQ(lines[5], QChar(0x2570) + QString(w + 1, QChar(0x2500)) + QChar(0x256F));
    }
}

TEST(HTTPProxyEnvironment, AShellReadsBackWhatWasQuoted)
{
    const HTTPProxyEnvironment environment("it's $HOME `x`:1");
    const QString output = runShell(environment.shellExportCommand()
                                    + "; printf '%s|%s|%s|%s\\n' \"$http_proxy\" \"$https_proxy\" \"$HTTP_PROXY\" "
                                      "\"$HTTPS_PROXY\"");
    const QString url = environment.proxyURL();
    EXPECT_EQ(output, url + "|" + url + "|" + url + "|" + url + "\n");

    const QString printed = runShell(environment.shellStatusCommand());
    QStringList printedLines = printed.split('\n');
    ASSERT_EQ(printedLines.size(), 7);
    EXPECT_TRUE(printedLines.last().isEmpty());
    printedLines.removeLast();
    EXPECT_EQ(printedLines, statusLines(environment).replaceInStrings("'\\''", "'"));
}

} // namespace
} // namespace vardun
