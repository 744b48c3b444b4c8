#pragma once

#include "core/services/HTTPProxyEnvironment.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace vardun {

// Vardun's CA is not in the system's trust store (that needs root), so
// programs started through the proxy are pointed at a bundle of the system's
// CAs plus Vardun's through the variables their TLS libraries read.
class CATrustBundle {
public:
    // SSL_CERT_FILE, CURL_CA_BUNDLE, ... in a fixed order.
    static const QStringList& variableNames();
    // Debian's bundle of the system's CAs.
    static QString systemBundlePath();
    // $XDG_CACHE_HOME/vardun/ca-bundle.pem
    static QString defaultBundlePath();

    // Writes the system's CAs followed by caPem to bundlePath unless it
    // already holds exactly that, so a new CA renews it. Answers why it
    // could not, or none. A missing system bundle leaves only Vardun's CA.
    static std::optional<QString> ensure(const QByteArray& caPem, const QString& bundlePath = defaultBundlePath(),
                                         const QString& systemBundle = systemBundlePath());
};

// What a launched terminal or application gets: the four proxy variables
// and, with a bundle, every trust variable pointing at it.
QMap<QString, QString> proxyLaunchVariables(const HTTPProxyEnvironment& proxy, const QString& bundlePath);

// "export A='x' B='y'" for a POSIX shell.
QString shellExportCommand(const QMap<QString, QString>& variables);

// Exports the variables, prints the framed proxy notice and replaces itself
// with the user's login shell.
QString interactiveProxyShellCommand(const HTTPProxyEnvironment& proxy, const QMap<QString, QString>& variables);

} // namespace vardun
