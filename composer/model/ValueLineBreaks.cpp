#include "composer/model/ValueLineBreaks.h"

namespace vardun {

namespace {

constexpr char16_t kCarriageReturnPicture = u'\u240D';
constexpr char16_t kLineFeedPicture = u'\u240A';

} // namespace

QString lineBreaksShown(const QString& value)
{
    QString shown = value;
    shown.replace(QLatin1Char('\r'), QChar(kCarriageReturnPicture));
    shown.replace(QLatin1Char('\n'), QChar(kLineFeedPicture));
    return shown;
}

QString lineBreaksRestored(const QString& shown)
{
    QString value = shown;
    value.replace(QChar(kCarriageReturnPicture), QLatin1Char('\r'));
    value.replace(QChar(kLineFeedPicture), QLatin1Char('\n'));
    return value;
}

} // namespace vardun
