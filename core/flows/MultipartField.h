#pragma once

#include "core/handles/EngineBytes.h"
#include "ostra.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

namespace vardun {

// The content of one multipart part: text, or bytes.
struct MultipartFieldContent {
    std::variant<QString, EngineBytes> value;

    bool isText() const { return std::holds_alternative<QString>(value); }
    // The text itself; for bytes a hexadecimal preview of the first 256
    // bytes followed by the size: "0A 0B ... (300 bytes)".
    QString displayValue() const;
};

// One part of a multipart body, copied from the engine's part record (the
// bytes of a binary part shared without a copy).
class MultipartField {
public:
    explicit MultipartField(const ostra_multipart_field& record);

    const QUuid& id() const { return id_; }
    const QString& name() const { return name_; }
    const std::optional<QString>& filename() const { return filename_; }
    const std::optional<QString>& mimeType() const { return mimeType_; }
    const MultipartFieldContent& value() const { return value_; }

    bool isEmpty() const;
    bool isText() const { return value_.isText(); }
    // The MIME type unless it is exactly "text/plain".
    std::optional<QString> displayableMimeType() const;
    QString exportFilename() const;
    // Writes the content atomically: bytes as they are, text as UTF-8.
    // Throws DomainError.
    void saveValue(const QString& path) const;

private:
    QUuid id_;
    QString name_;
    std::optional<QString> filename_;
    std::optional<QString> mimeType_;
    MultipartFieldContent value_;
};

} // namespace vardun
