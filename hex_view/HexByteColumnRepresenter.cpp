#include "hex_view/HexByteColumnRepresenter.h"

#include "hex_view/HexRepresenterTextView.h"

#include <cmath>

namespace vardun {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

int hexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

} // namespace

HexByteColumnRepresenter::HexByteColumnRepresenter(QObject* parent) : HexRepresenter(parent) {}

HexRepresenterTextView* HexByteColumnRepresenter::textView()
{
    return static_cast<HexRepresenterTextView*>(view());
}

QWidget* HexByteColumnRepresenter::createView()
{
    return new HexRepresenterTextView(*this);
}

void HexByteColumnRepresenter::setBehavesAsTextField(bool behavesAsTextField)
{
    behavesAsTextField_ = behavesAsTextField;
    if (hasView())
        view()->update();
}

void HexByteColumnRepresenter::setRowBackgroundColors(QList<QColor> colors)
{
    rowBackgroundColors_ = std::move(colors);
    if (hasView())
        view()->update();
}

qint64 HexByteColumnRepresenter::charactersForBytes(qint64 count) const
{
    return count <= 0 ? 0 : characterColumnOfByte(count - 1) + charactersPerByte();
}

double HexByteColumnRepresenter::minimumViewWidthForBytesPerLine(qint64 bytesPerLine) const
{
    const double inset = hasView() ? const_cast<HexByteColumnRepresenter*>(this)->textView()->horizontalContainerInset()
                                   : 0;
    const double characterWidth = controller() ? controller()->characterWidth() : 8;
    // A field's column takes the width it is given; it needs room for a caret.
    const qint64 characters = behavesAsTextField_ ? 1 : charactersForBytes(bytesPerLine);
    return std::ceil(2 * inset + double(characters) * characterWidth);
}

void HexByteColumnRepresenter::controllerDidChange(HexProperties properties)
{
    HexRepresenter::controllerDidChange(properties);
    if (behavesAsTextField_ && hasView()
        && (properties & (HexProperty::selectedRanges | HexProperty::contentValue | HexProperty::font)))
        textView()->scrollCaretIntoView();
}

void HexByteColumnRepresenter::controllerDidPulseSelection()
{
    if (hasView())
        textView()->pulse();
}

qint64 HexColumnRepresenter::characterColumnOfByte(qint64 index) const
{
    const int group = bytesPerColumn();
    return 2 * index + (group > 0 ? index / group : 0);
}

void HexColumnRepresenter::appendLineText(QString& out, const unsigned char* bytes, qint64 count,
                                          qint64 firstIndex) const
{
    const int group = bytesPerColumn();
    out.reserve(out.size() + count * 3);
    for (qint64 i = 0; i < count; ++i) {
        const qint64 index = firstIndex + i;
        if (i > 0 && group > 0 && index % group == 0)
            out.append(QLatin1Char(' '));
        out.append(QLatin1Char(kHexDigits[bytes[i] >> 4]));
        out.append(QLatin1Char(kHexDigits[bytes[i] & 0x0F]));
    }
}

QString HexColumnRepresenter::textForCopy(const QByteArray& bytes) const
{
    QString text;
    appendLineText(text, reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size(), 0);
    return text;
}

std::optional<QByteArray> HexColumnRepresenter::bytesForPastedText(const QString& text) const
{
    QByteArray bytes;
    int high = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isSpace())
            continue;
        // "0x" before a pair of digits.
        if (c == QLatin1Char('0') && high < 0 && i + 1 < text.size()
            && (text.at(i + 1) == QLatin1Char('x') || text.at(i + 1) == QLatin1Char('X'))) {
            ++i;
            continue;
        }
        const int digit = hexDigitValue(c);
        if (digit < 0)
            return std::nullopt;
        if (high < 0) {
            high = digit;
        } else {
            bytes.append(static_cast<char>((high << 4) | digit));
            high = -1;
        }
    }
    if (high >= 0)
        bytes.append(static_cast<char>(high));
    if (bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

bool HexColumnRepresenter::insertTypedText(const QString& text)
{
    HexController* controller = this->controller();
    if (!controller || !controller->isEditable())
        return false;
    for (const QChar c : text) {
        if (hexDigitValue(c) < 0)
            return false;
    }
    for (const QChar c : text)
        controller->insertHexDigit(hexDigitValue(c));
    return true;
}

QChar HexTextRepresenter::glyph(unsigned char byte)
{
    return byte >= 0x20 && byte < 0x7F ? QChar(byte) : QLatin1Char('.');
}

void HexTextRepresenter::appendLineText(QString& out, const unsigned char* bytes, qint64 count, qint64) const
{
    out.reserve(out.size() + count);
    for (qint64 i = 0; i < count; ++i)
        out.append(glyph(bytes[i]));
}

QString HexTextRepresenter::textForCopy(const QByteArray& bytes) const
{
    QString text;
    appendLineText(text, reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size(), 0);
    return text;
}

std::optional<QByteArray> HexTextRepresenter::bytesForPastedText(const QString& text) const
{
    if (text.isEmpty())
        return std::nullopt;
    return text.toUtf8();
}

bool HexTextRepresenter::insertTypedText(const QString& text)
{
    HexController* controller = this->controller();
    if (!controller || text.isEmpty())
        return false;
    return controller->insertBytes(text.toUtf8());
}

} // namespace vardun

#include "moc_HexByteColumnRepresenter.cpp"
