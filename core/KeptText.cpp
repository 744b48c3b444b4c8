#include "core/KeptText.h"

#include <QStringDecoder>

namespace vardun {

std::optional<QString> copyKeptText(ostra_str_ref text)
{
    if (!text.ptr)
        return std::nullopt;
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString copy = decoder.decode(QByteArrayView(text.ptr, static_cast<qsizetype>(text.len)));
    if (decoder.hasError())
        return std::nullopt;
    return copy;
}

QString copyRequiredKeptText(ostra_str_ref text)
{
    return copyKeptText(text).value_or(QString());
}

} // namespace vardun
