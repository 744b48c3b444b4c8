#include "hex_view/HexKeys.h"

namespace vardun {

const SettingsKey<HexSearchInput>& HexKeys::hexFindBarInputType()
{
    static const SettingsKey<HexSearchInput> key(QStringLiteral("hexFindBarInputType"),
                                                 QStringLiteral("hexFindBarInputType"), HexSearchInput::hex);
    return key;
}

const SettingsKey<HexLineNumberFormat>& HexKeys::hexLineNumberFormat()
{
    static const SettingsKey<HexLineNumberFormat> key(
        QStringLiteral("hexLineNumberFormat"), QStringLiteral("hexLineNumberFormat"), HexLineNumberFormat::hexadecimal);
    return key;
}

const SettingsKey<HexBytesPerColumn>& HexKeys::hexBytesPerColumn()
{
    static const SettingsKey<HexBytesPerColumn> key(QStringLiteral("hexBytesPerColumn"),
                                                    QStringLiteral("hexBytesPerColumn"), HexBytesPerColumn::one);
    return key;
}

} // namespace vardun
