#pragma once

// A larger editor for one long value (a URL, a header or form value), as a
// sheet on the composer window: Done takes the text, Cancel drops it.

#include <QDialog>

QT_BEGIN_NAMESPACE
class QPlainTextEdit;
QT_END_NAMESPACE

namespace vardun {

class ExpandedValueEditor final : public QDialog {
    Q_OBJECT

public:
    ExpandedValueEditor(const QString& value, QWidget* parent);

    QString stringValue() const;
    QPlainTextEdit* textView() const { return textView_; }
    // Off: no white space or line break can be typed or pasted (a URL).
    void setAllowsBlankCharacters(bool allows);

private:
    QPlainTextEdit* textView_;
    bool allowsBlankCharacters_ = true;
};

} // namespace vardun
