#pragma once

// A larger editor for one long value (a URL, a header or form value), as a
// sheet on the composer window: Done takes the text, Cancel drops it.

#include <QDialog>
#include <QPlainTextEdit>

namespace vardun {

// Ctrl+Return means Done. Without blank characters (a URL) typing or
// dropping only blanks beeps and inserts nothing, a paste loses its blanks,
// Return means Done and Tab moves on to the buttons.
class ExpandedValueEditorTextView final : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit ExpandedValueEditorTextView(QWidget* parent = nullptr);

    bool allowsBlankCharacters() const { return allowsBlankCharacters_; }
    void setAllowsBlankCharacters(bool allows);

signals:
    void doneRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    bool allowsBlankCharacters_ = true;
};

class ExpandedValueEditor final : public QDialog {
    Q_OBJECT

public:
    ExpandedValueEditor(const QString& value, QWidget* parent);

    QString stringValue() const;
    ExpandedValueEditorTextView* textView() const { return textView_; }
    // Off: no white space or line break can be typed or pasted (a URL).
    void setAllowsBlankCharacters(bool allows);

private:
    ExpandedValueEditorTextView* textView_;
};

} // namespace vardun
