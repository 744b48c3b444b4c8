#include "composer/ExpandableValueTextField.h"

#include "composer/model/ValueLineBreaks.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QValidator>

#include <algorithm>

namespace vardun {

namespace {

// Breaks typed into a one-line field can only come from a paste or a drop;
// they become their pictures in place (one character for one, so the caret
// keeps its place).
class LineBreakPictures final : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        if (std::any_of(input.cbegin(), input.cend(), isLineBreak))
            input = lineBreaksShown(input);
        return Acceptable;
    }
};

} // namespace

ExpandableValueTextField::ExpandableValueTextField(QWidget* parent) : QLineEdit(parent)
{
    setValidator(new LineBreakPictures(this));
    // Qt's line edit writes its selection to the clipboard from several
    // places (the keys, its menu, the X selection after a press or a key)
    // with no hook between; each write of this field's selection is
    // replaced at once by the same text with its breaks.
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this, &ExpandableValueTextField::restoreLineBreaks);
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
        value_ = lineBreaksRestored(text, value_);
        emit valueEdited(value_);
    });
}

void ExpandableValueTextField::setValue(const QString& value)
{
    value_ = value;
    setText(lineBreaksShown(value));
}

void ExpandableValueTextField::restoreLineBreaks(QClipboard::Mode mode)
{
    if (!hasSelectedText())
        return;
    const QString shown = selectedText();
    // One character of the value for each of the text.
    const QString value = value_.size() == text().size() ? value_.mid(selectionStart(), shown.size())
                                                         : lineBreaksRestored(shown);
    if (value == shown)
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->text(mode) == shown)
        clipboard->setText(value, mode);
}

} // namespace vardun

#include "moc_ExpandableValueTextField.cpp"
