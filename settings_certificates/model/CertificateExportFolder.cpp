#include "settings_certificates/model/CertificateExportFolder.h"

#include "core/services/PKCS12.h"
#include "platform/AtomicFile.h"

#include <QFile>
#include <QRandomGenerator>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace vardun {

namespace {

std::string exportBytes(const QByteArray& bytes)
{
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QString exportPathText(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

} // namespace

std::optional<std::filesystem::path> moveExportItemToTrash(const std::filesystem::path& item)
{
    QString inTrash;
    if (!QFile::moveToTrash(exportPathText(item), &inTrash)) {
        DomainError error(QString::fromLatin1(kPosixErrorDomain), EIO,
                          QStringLiteral("“%1” could not be moved to the Trash.")
                              .arg(QString::fromStdString(item.filename().string())));
        error.setLocalizedRecoverySuggestion(QStringLiteral("Choose another name, or remove the item yourself."));
        throw error;
    }
    if (inTrash.isEmpty())
        return std::nullopt;
    return std::filesystem::path(inTrash.toStdString());
}

std::vector<std::string> exportFileNames(CertificateSaveFormat format)
{
    if (format == CertificateSaveFormat::p12)
        return {"ca_cert.p12"};
    const std::string extension = rawValue(format).toStdString();
    return {"ca_cert." + extension, "ca_key." + extension};
}

void writeCertificateExportFolder(const X509Certificate& certificate, const std::filesystem::path& folder,
                                  const CertificateExportOptions& options, const ExportItemTrasher& trash)
{
    // Everything is encoded first: a CA without its key fails before the
    // user's folder is looked at.
    std::vector<std::pair<std::string, QByteArray>> files;
    const auto names = exportFileNames(options.saveFormat);
    if (options.saveFormat == CertificateSaveFormat::p12) {
        files.emplace_back(names[0], PKCS12::pack(certificate, options.password));
    } else {
        const auto encoding = options.saveFormat == CertificateSaveFormat::der ? X509EncodingFormat::der
                                                                               : X509EncodingFormat::pem;
        const std::optional<QString> passphrase = options.password.isEmpty() ? std::nullopt
                                                                             : std::optional<QString>(options.password);
        files.emplace_back(names[0], certificate.encode(encoding));
        files.emplace_back(names[1], certificate.encodePrivateKey(encoding, passphrase));
    }

    const auto parent = folder.parent_path();
    std::error_code ec;
    if (!std::filesystem::is_directory(parent, ec))
        throw platform::FileError("export into " + parent.string() + ": " + std::strerror(ENOENT), ENOENT);

    auto staging = parent
                   / ("." + folder.filename().string() + ".vardun-export-"
                      + std::to_string(QRandomGenerator::system()->generate()));
    if (::mkdir(staging.c_str(), 0755) != 0) {
        const int err = errno;
        throw platform::FileError("create " + staging.string() + ": " + std::strerror(err), err);
    }
    // The old item is set aside (under its own name, in a hidden folder
    // beside it) before the new one takes its place, and goes to the Trash
    // only after that: whatever fails, it can be put back.
    const auto holder = parent
                        / ("." + folder.filename().string() + ".vardun-replaced-"
                           + std::to_string(QRandomGenerator::system()->generate()));
    const auto aside = holder / folder.filename();
    bool setAside = false;
    bool placed = false;
    try {
        for (const auto& [name, bytes] : files) {
            // Only the certificate alone is public.
            const bool isPublic = name.starts_with("ca_cert.") && !name.ends_with(".p12");
            platform::writeFileAtomically(staging / name, exportBytes(bytes), isPublic ? 0644 : 0600);
        }
        if (std::filesystem::exists(std::filesystem::symlink_status(folder, ec))) {
            std::filesystem::create_directory(holder);
            std::filesystem::rename(folder, aside);
            setAside = true;
        }
        std::filesystem::rename(staging, folder);
        placed = true;
        if (setAside)
            trash(aside);
    } catch (...) {
        if (setAside && std::filesystem::exists(std::filesystem::symlink_status(aside, ec))) {
            if (placed)
                std::filesystem::rename(folder, staging, ec);
            if (!std::filesystem::exists(std::filesystem::symlink_status(folder, ec)))
                std::filesystem::rename(aside, folder, ec);
        }
        std::filesystem::remove_all(staging, ec);
        std::filesystem::remove(holder, ec);
        throw;
    }
    std::filesystem::remove(holder, ec);
}

} // namespace vardun
