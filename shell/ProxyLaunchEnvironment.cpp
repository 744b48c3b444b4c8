#include "shell/ProxyLaunchEnvironment.h"

#include "platform/XdgPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace vardun {

const QStringList& CATrustBundle::variableNames()
{
    static const QStringList names = {
        QStringLiteral("SSL_CERT_FILE"),       QStringLiteral("CURL_CA_BUNDLE"), QStringLiteral("REQUESTS_CA_BUNDLE"),
        QStringLiteral("NODE_EXTRA_CA_CERTS"), QStringLiteral("GIT_SSL_CAINFO"), QStringLiteral("AWS_CA_BUNDLE"),
        QStringLiteral("CARGO_HTTP_CAINFO"),   QStringLiteral("DENO_CERT"),      QStringLiteral("PERL_LWP_SSL_CA_FILE"),
    };
    return names;
}

QString CATrustBundle::systemBundlePath()
{
    return QStringLiteral("/etc/ssl/certs/ca-certificates.crt");
}

QString CATrustBundle::defaultBundlePath()
{
    return QString::fromStdString(platform::xdgCacheHome().string()) + QLatin1String("/vardun/ca-bundle.pem");
}

std::optional<QString> CATrustBundle::ensure(const QByteArray& caPem, const QString& bundlePath,
                                             const QString& systemBundle)
{
    if (!caPem.contains("-----BEGIN CERTIFICATE-----"))
        return QStringLiteral("The Vardun CA certificate is not in PEM form.");
    QByteArray contents;
    QFile system(systemBundle);
    if (system.open(QIODevice::ReadOnly)) {
        contents = system.readAll();
        if (!contents.isEmpty() && !contents.endsWith('\n'))
            contents.append('\n');
    }
    contents.append(caPem);
    if (!contents.endsWith('\n'))
        contents.append('\n');

    QFile existing(bundlePath);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == contents)
        return std::nullopt;
    existing.close();

    if (!QDir().mkpath(QFileInfo(bundlePath).absolutePath()))
        return QStringLiteral("The folder of %1 could not be created.").arg(bundlePath);
    // Written whole and renamed into place: a shell reading it never sees
    // half a bundle.
    QSaveFile file(bundlePath);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size() || !file.commit())
        return QStringLiteral("%1 could not be written: %2").arg(bundlePath, file.errorString());
    return std::nullopt;
}

QMap<QString, QString> proxyLaunchVariables(const HTTPProxyEnvironment& proxy, const QString& bundlePath)
{
    QMap<QString, QString> variables = proxy.values();
    if (!bundlePath.isEmpty())
        for (const QString& name : CATrustBundle::variableNames())
            variables.insert(name, bundlePath);
    return variables;
}

QString shellExportCommand(const QMap<QString, QString>& variables)
{
    QStringList items;
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        items.append(it.key() + QLatin1Char('=') + HTTPProxyEnvironment::shellQuoted(it.value()));
    return QLatin1String("export ") + items.join(QLatin1Char(' '));
}

QString interactiveProxyShellCommand(const HTTPProxyEnvironment& proxy, const QMap<QString, QString>& variables)
{
    return shellExportCommand(variables) + QLatin1String("; ") + proxy.shellStatusCommand()
           + QLatin1String("; exec \"${SHELL:-/bin/sh}\" -l");
}

} // namespace vardun
