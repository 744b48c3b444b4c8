#pragma once

// A larger editor for one long value (a URL, a header or form value), as a
// sheet on the composer window: Done takes the text, Cancel drops it.

#include <QDialog>
#include <QPlainTextEdit>

namespace vardun {

// Ctrl+Return means Done. Without blank characters (a URL) typing or
// dropping only blanks beeps and inserts nothing, a paste loses its blanks,
// Return means Done and Tab moves on to the buttons.
//
// The text is a value: every line break (CR LF, CR, LF, LS, PS) shows as a
// line break and VT, FF and NEL as the value field's marker, and each keeps
// the character it was, however much of the value around it is edited or
// undone. A break typed here is a line feed. What leaves the view (a copy,
// a drag) is the value's own characters, and what comes in keeps its own.
class ExpandedValueEditorTextView final : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit ExpandedValueEditorTextView(QWidget* parent = nullptr);

    bool allowsBlankCharacters() const { return allowsBlankCharacters_; }
    void setAllowsBlankCharacters(bool allows);

    // Shows `value` as the only text, with nothing to undo.
    void setValue(const QString& value);
    // The value the text stands for.
    QString value() const;

signals:
    void doneRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    bool allowsBlankCharacters_ = true;
};

class ExpandedValueEditor final : public QDialog {
    Q_OBJECT

public:
    ExpandedValueEditor(const QString& value, QWidget* parent);

    // The value given, as the user left it.
    QString stringValue() const;
    ExpandedValueEditorTextView* textView() const { return textView_; }
    // Off: no white space or line break can be typed or pasted (a URL).
    // The value given stays as it was.
    void setAllowsBlankCharacters(bool allows);

private:
    ExpandedValueEditorTextView* textView_;
};

} // namespace vardun
