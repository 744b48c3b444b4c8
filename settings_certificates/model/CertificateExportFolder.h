#pragma once

#include "settings_certificates/model/CertificateForms.h"

#include <filesystem>
#include <functional>
#include <optional>

namespace vardun {

// Moves one item to the Trash and answers where it now lies (empty when it
// cannot say); throws when it could not be moved.
using ExportItemTrasher = std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)>;

// The freedesktop Trash of the item's volume (QFile::moveToTrash).
std::optional<std::filesystem::path> moveExportItemToTrash(const std::filesystem::path& item);

// The files an export writes: "ca_cert.p12", or "ca_cert.<ext>" and
// "ca_key.<ext>" for DER and PEM.
std::vector<std::string> exportFileNames(CertificateSaveFormat format);

// Writes the export of `certificate` as the folder `folder`: the files are
// encoded and written (keys and archives 0600) into a hidden folder beside
// it, which then takes its place. Whatever stood at `folder` is set aside
// first and goes to the Trash only once the new folder stands in its place;
// when either step fails it comes back (the trasher answering where it
// put the item or not). A failure before that leaves it alone.
// The password encrypts the DER or PEM key (none when empty) or protects
// the archive (always, empty too). Throws the core's or the file error;
// the parent folder must exist.
void writeCertificateExportFolder(const X509Certificate& certificate, const std::filesystem::path& folder,
                                  const CertificateExportOptions& options,
                                  const ExportItemTrasher& trash = moveExportItemToTrash);

} // namespace vardun
