#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace vardun {

// Points software launched from the application at the running proxy through
// the conventional proxy variables http_proxy, https_proxy, HTTP_PROXY and
// HTTPS_PROXY (always in this order), each set to proxyURL(), in every form
// the launchers need. Equal when both fields are.
class HTTPProxyEnvironment {
public:
    // proxyAddress() = the text, proxyURL() = "http://" + the text.
    explicit HTTPProxyEnvironment(const QString& address);

    // The environment for the listener's state: a listener that is running
    // passes its port and gives "127.0.0.1:<port>"; a stopped listener, or
    // one that failed to start, passes nothing and gives no environment.
    static std::optional<HTTPProxyEnvironment> forRunningPort(std::optional<uint16_t> runningPort);

    const QString& proxyURL() const { return proxyURL_; }
    const QString& proxyAddress() const { return proxyAddress_; }

    // Each variable name to proxyURL().
    QMap<QString, QString> values() const;
    // "name=URL", unquoted.
    QStringList environmentAssignments() const;
    // "export name='URL'", shell-quoted.
    QStringList shellExportLines() const;
    // "export a='URL' b='URL' ..." in one command.
    QString shellExportCommand() const;
    // A printf command that prints a framed message naming proxyAddress().
    QString shellStatusCommand() const;
    // shellExportCommand() + "; " + shellStatusCommand().
    QString shellSetupCommand() const;
    // The setup command after clearing the terminal.
    QString clearedShellSetupCommand() const;
    // The setup command, then the user's login shell in its place.
    QString interactiveShellCommand() const;

    // The text in single quotes for a POSIX shell, every inner ' as '\''.
    static QString shellQuoted(const QString& text);

    friend bool operator==(const HTTPProxyEnvironment&, const HTTPProxyEnvironment&) = default;

private:
    QString proxyURL_;
    QString proxyAddress_;
};

} // namespace vardun
