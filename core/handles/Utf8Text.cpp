#include "core/handles/Utf8Text.h"

#include <QStringDecoder>

namespace vardun {

std::optional<QString> decodeUtf8(const char* bytes, qsizetype length)
{
    if (!bytes)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(QByteArrayView(bytes, length));
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString decodeUtf8Lossy(const char* bytes, qsizetype length)
{
    if (!bytes)
        return {};
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(bytes, length));
}

} // namespace vardun
