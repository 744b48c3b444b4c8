#include "core/flows/MultipartField.h"

#include "core/text/ByteSizeFormatter.h"

#include "core/handles/Utf8Text.h"
#include "foundation/utils/FileManagerExtensions.h"

namespace vardun {

QString MultipartFieldContent::displayValue() const
{
    if (const auto* text = std::get_if<QString>(&value))
        return *text;
    const auto& bytes = std::get<EngineBytes>(value);
    // Memory style: steps of 1024, as file managers show memory sizes.
    const QString size = formattedByteSize(static_cast<quint64>(bytes.size()), ByteUnitType::binary);
    if (bytes.isEmpty())
        return QStringLiteral("(") + size + QLatin1Char(')');
    const qsizetype shown = std::min<qsizetype>(bytes.size(), 256);
    QString hex = QString::fromLatin1(QByteArray(bytes.data(), shown).toHex(' ').toUpper());
    return hex + (bytes.size() > 256 ? QStringLiteral(" ... (") : QStringLiteral(" (")) + size + QLatin1Char(')');
}

MultipartField::MultipartField(const ostra_multipart_field& record)
    : id_(QUuid::createUuid())
    , name_(decodeUtf8(record.name, record.name_len).value_or(QString()))
    , mimeType_(decodeUtf8(record.content_type, record.content_type_len))
{
    if (record.filename) {
        auto name = decodeUtf8(record.filename, record.filename_len);
        if (name)
            filename_ = name->isEmpty() ? QStringLiteral("<no filename>") : *name;
    }
    if (record.text) {
        value_.value = decodeUtf8(record.text, record.text_len).value_or(QString());
    } else {
        // The record stays with its vector; a clone shares the same bytes.
        value_.value = record.data.len == 0 ? EngineBytes() : EngineBytes::take(ostra_bytes_clone(&record.data));
    }
}

bool MultipartField::isEmpty() const
{
    if (const auto* text = std::get_if<QString>(&value_.value))
        return text->isEmpty();
    return std::get<EngineBytes>(value_.value).isEmpty();
}

std::optional<QString> MultipartField::displayableMimeType() const
{
    if (!mimeType_ || *mimeType_ == QStringLiteral("text/plain"))
        return std::nullopt;
    return mimeType_;
}

QString MultipartField::exportFilename() const
{
    if (filename_)
        return *filename_;
    return isText() ? name_ + QStringLiteral(".txt") : name_;
}

void MultipartField::saveValue(const QString& path) const
{
    if (const auto* text = std::get_if<QString>(&value_.value)) {
        writeFileAtomically(path, text->toUtf8());
        return;
    }
    writeFileAtomically(path, std::get<EngineBytes>(value_.value).view());
}

} // namespace vardun
