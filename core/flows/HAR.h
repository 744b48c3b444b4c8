#pragma once

#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vardun {

class Flow;

struct HARExportOptions {
    // Bodies larger than this are left out of the file; absent: no limit.
    std::optional<qint64> maximumBodyBytes;
};

// Why a HAR file could not be written or read; the description is what the
// user is shown.
class HARError : public std::exception {
public:
    enum class Kind { operationFailed, missingRequest };

    static HARError operationFailed(QString text) { return HARError(Kind::operationFailed, std::move(text)); }
    static HARError missingRequest() { return HARError(Kind::missingRequest, QStringLiteral("Missing request.")); }

    Kind kind() const { return kind_; }
    const QString& description() const { return text_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    HARError(Kind kind, QString text) : kind_(kind), text_(std::move(text)), what_(text_.toStdString()) {}

    Kind kind_;
    QString text_;
    std::string what_;
};

// HTTP Archive (HAR) files, written and read by the engine. Synchronous, on the
// caller's thread; no state between calls.
namespace HAR {

// Writes the flows in the given order. Throws HARError.
void exportFile(const QString& path, const std::vector<std::shared_ptr<Flow>>& flows, const HARExportOptions& options);
// The file's flows in entry order, each read as complete (request,
// response when there is one, tunnel). Throws HARError.
std::vector<std::shared_ptr<Flow>> importFile(const QString& path);

} // namespace HAR

} // namespace vardun
