#pragma once

#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vardun {

class Flow;

struct ArchiveExportOptions {
    // Bodies larger than this are left out of the file; absent: no limit.
    std::optional<qint64> maximumBodyBytes;
};

// Why an archive could not be written or read; the description is what the
// user is shown.
class ArchiveError : public std::exception {
public:
    enum class Kind { operationFailed, missingRequest };

    static ArchiveError operationFailed(QString text) { return ArchiveError(Kind::operationFailed, std::move(text)); }
    static ArchiveError missingRequest()
    {
        return ArchiveError(Kind::missingRequest, QStringLiteral("Missing request."));
    }

    Kind kind() const { return kind_; }
    const QString& description() const { return text_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    ArchiveError(Kind kind, QString text) : kind_(kind), text_(std::move(text)), what_(text_.toStdString()) {}

    Kind kind_;
    QString text_;
    std::string what_;
};

// Session archive files, written and read by the engine. Synchronous, on the
// caller's thread; no state between calls.
namespace Archive {

// Writes the flows in the given order. Throws ArchiveError.
void exportFile(const QString& path, const std::vector<std::shared_ptr<Flow>>& flows,
                const ArchiveExportOptions& options);
// The archive's flows in the stored order, each read as complete (request,
// response when there is one, tunnel). Throws ArchiveError.
std::vector<std::shared_ptr<Flow>> importFile(const QString& path);

} // namespace Archive

} // namespace vardun
