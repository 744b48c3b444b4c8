#pragma once

// The two columns that show bytes: hexadecimal digits (HexColumnRepresenter)
// and text (HexTextRepresenter). Both draw through a HexRepresenterTextView
// in a fixed-width font; they differ in how a byte is written, how the
// column is copied and how typed or pasted text becomes bytes.
//
// Hex: two upper-case digits per byte, a space after every bytesPerColumn
// bytes (none with 0). Copied as shown, grouped from the selection's first
// byte. Typed digits make bytes as a pair; pasted text must be hex digits
// (white space and "0x" prefixes are skipped, an odd last digit makes a byte
// of its own).
// Text: printable ASCII as itself, every other byte as ".". Copied as
// shown. Typed and pasted text become its UTF-8 bytes.
// A copy also puts the raw bytes on the clipboard ("application/octet-stream"),
// which a paste into any byte column takes first.

#include "hex_view/HexRepresenter.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace vardun {

class HexRepresenterTextView;

// The raw bytes' clipboard format.
inline constexpr char kHexBytesMimeType[] = "application/octet-stream";

class HexByteColumnRepresenter : public HexRepresenter {
    Q_OBJECT

public:
    explicit HexByteColumnRepresenter(QObject* parent = nullptr);

    HexRepresenterTextView* textView();

    // One line holding every byte, scrolled sideways to the caret; the
    // layout gives the column all the width there is.
    bool behavesAsTextField() const { return behavesAsTextField_; }
    void setBehavesAsTextField(bool behavesAsTextField);
    // Backgrounds of the lines in turn; none: no line backgrounds.
    const QList<QColor>& rowBackgroundColors() const { return rowBackgroundColors_; }
    void setRowBackgroundColors(QList<QColor> colors);

    // Where byte `index` of a line starts and how wide a byte is, in characters.
    virtual qint64 characterColumnOfByte(qint64 index) const = 0;
    virtual qint64 charactersPerByte() const = 0;
    // Characters taken by `count` bytes from the start of a line.
    qint64 charactersForBytes(qint64 count) const;
    // Appends the text of `count` bytes that start at `firstIndex` of a line.
    virtual void appendLineText(QString& out, const unsigned char* bytes, qint64 count, qint64 firstIndex) const = 0;

    virtual QString textForCopy(const QByteArray& bytes) const = 0;
    // Nothing when the text cannot be read as bytes.
    virtual std::optional<QByteArray> bytesForPastedText(const QString& text) const = 0;
    // Typed text into the controller; false when it was refused.
    virtual bool insertTypedText(const QString& text) = 0;

    double minimumViewWidthForBytesPerLine(qint64 bytesPerLine) const override;
    void controllerDidChange(HexProperties properties) override;
    void controllerDidPulseSelection() override;

protected:
    QWidget* createView() override;

private:
    bool behavesAsTextField_ = false;
    QList<QColor> rowBackgroundColors_;
};

class HexColumnRepresenter final : public HexByteColumnRepresenter {
    Q_OBJECT

public:
    using HexByteColumnRepresenter::HexByteColumnRepresenter;

    qint64 characterColumnOfByte(qint64 index) const override;
    qint64 charactersPerByte() const override { return 2; }
    void appendLineText(QString& out, const unsigned char* bytes, qint64 count, qint64 firstIndex) const override;
    QString textForCopy(const QByteArray& bytes) const override;
    std::optional<QByteArray> bytesForPastedText(const QString& text) const override;
    bool insertTypedText(const QString& text) override;
    QPointF defaultLayoutPosition() const override { return {1, 0}; }

private:
    int bytesPerColumn() const { return controller() ? controller()->bytesPerColumn() : 1; }
};

class HexTextRepresenter final : public HexByteColumnRepresenter {
    Q_OBJECT

public:
    using HexByteColumnRepresenter::HexByteColumnRepresenter;

    // The character a byte is shown as.
    static QChar glyph(unsigned char byte);

    qint64 characterColumnOfByte(qint64 index) const override { return index; }
    qint64 charactersPerByte() const override { return 1; }
    void appendLineText(QString& out, const unsigned char* bytes, qint64 count, qint64 firstIndex) const override;
    QString textForCopy(const QByteArray& bytes) const override;
    std::optional<QByteArray> bytesForPastedText(const QString& text) const override;
    bool insertTypedText(const QString& text) override;
    QPointF defaultLayoutPosition() const override { return {3, 0}; }
};

} // namespace vardun
