#include "core/services/HTTPProxyEnvironment.h"

#include "core/services/ProxyServerAddress.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>

namespace vardun {

namespace {

const std::array<QLatin1String, 4> kVariableNames = {
    QLatin1String("http_proxy"),
    QLatin1String("https_proxy"),
    QLatin1String("HTTP_PROXY"),
    QLatin1String("HTTPS_PROXY"),
};

constexpr QChar kTopLeft(0x256D);
constexpr QChar kTopRight(0x256E);
constexpr QChar kBottomLeft(0x2570);
constexpr QChar kBottomRight(0x256F);
constexpr QChar kHorizontal(0x2500);
constexpr QChar kVertical(0x2502);

const QLatin1String kTitle("Vardun proxy is configured for this shell");

// Characters as the terminal user sees them (grapheme clusters), so an
// address with combining marks still lines up with the frame.
qsizetype perceivedLength(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString spaces(qsizetype count)
{
    return QString(std::max<qsizetype>(count, 0), QLatin1Char(' '));
}

} // namespace

HTTPProxyEnvironment::HTTPProxyEnvironment(const QString& address)
    : proxyURL_(QLatin1String("http://") + address), proxyAddress_(address)
{
}

std::optional<HTTPProxyEnvironment> HTTPProxyEnvironment::forRunningPort(std::optional<uint16_t> runningPort)
{
    if (!runningPort)
        return std::nullopt;
    return HTTPProxyEnvironment(ProxyServerAddress::formattedAddress(QStringLiteral("127.0.0.1"), *runningPort));
}

QString HTTPProxyEnvironment::shellQuoted(const QString& text)
{
    QString inner = text;
    inner.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

QMap<QString, QString> HTTPProxyEnvironment::values() const
{
    QMap<QString, QString> result;
    for (const QLatin1String name : kVariableNames)
        result.insert(name, proxyURL_);
    return result;
}

QStringList HTTPProxyEnvironment::environmentAssignments() const
{
    QStringList result;
    for (const QLatin1String name : kVariableNames)
        result.append(name + QLatin1Char('=') + proxyURL_);
    return result;
}

QStringList HTTPProxyEnvironment::shellExportLines() const
{
    const QString quoted = shellQuoted(proxyURL_);
    QStringList result;
    for (const QLatin1String name : kVariableNames)
        result.append(QLatin1String("export ") + name + QLatin1Char('=') + quoted);
    return result;
}

QString HTTPProxyEnvironment::shellExportCommand() const
{
    const QString quoted = shellQuoted(proxyURL_);
    QStringList items;
    for (const QLatin1String name : kVariableNames)
        items.append(name + QLatin1Char('=') + quoted);
    return QLatin1String("export ") + items.join(QLatin1Char(' '));
}

QString HTTPProxyEnvironment::shellStatusCommand() const
{
    const qsizetype n = perceivedLength(proxyAddress_);
    const qsizetype width = std::max<qsizetype>({45, kTitle.size(), 13 + n});
    const QString rule(width + 1, kHorizontal);
    const QString padding = spaces(width - 13 - n);
    const QStringList lines = {
        kTopLeft + rule + kTopRight,
        kVertical + QLatin1Char(' ') + kTitle + spaces(width - kTitle.size()) + kVertical,
        kVertical + spaces(width + 1) + kVertical,
        kVertical + QLatin1String(" HTTP_PROXY:  ") + proxyAddress_ + padding + kVertical,
        kVertical + QLatin1String(" HTTPS_PROXY: ") + proxyAddress_ + padding + kVertical,
        kBottomLeft + rule + kBottomRight,
    };
    QStringList quoted;
    for (const QString& line : lines)
        quoted.append(shellQuoted(line));
    return QLatin1String("/usr/bin/printf '%s\\n' ") + quoted.join(QLatin1Char(' '));
}

QString HTTPProxyEnvironment::shellSetupCommand() const
{
    return shellExportCommand() + QLatin1String("; ") + shellStatusCommand();
}

QString HTTPProxyEnvironment::clearedShellSetupCommand() const
{
    return QLatin1String("/usr/bin/clear; ") + shellSetupCommand();
}

QString HTTPProxyEnvironment::interactiveShellCommand() const
{
    return shellSetupCommand() + QLatin1String("; exec \"${SHELL:-/bin/sh}\" -l");
}

} // namespace vardun
