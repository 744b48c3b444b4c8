#include "composer/ExpandedValueEditor.h"

#include "foundation/widgets/SystemBeep.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>

namespace vardun {

namespace {

bool isReturn(const QKeyEvent& event)
{
    return event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
}

QString withoutBlanks(const QString& text)
{
    QString kept;
    for (const QChar c : text) {
        if (!c.isSpace())
            kept.append(c);
    }
    return kept;
}

} // namespace

ExpandedValueEditorTextView::ExpandedValueEditorTextView(QWidget* parent) : QPlainTextEdit(parent) {}

void ExpandedValueEditorTextView::setAllowsBlankCharacters(bool allows)
{
    allowsBlankCharacters_ = allows;
    setTabChangesFocus(!allows);
}

void ExpandedValueEditorTextView::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (isReturn(*event) && (modifiers == Qt::ControlModifier || (!allowsBlankCharacters_ && modifiers == 0))) {
        event->accept();
        emit doneRequested();
        return;
    }
    // Refused before it is typed: the text and the caret stay where they are.
    if (!allowsBlankCharacters_ && !event->text().isEmpty() && withoutBlanks(event->text()) != event->text()) {
        event->accept();
        systemBeep();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void ExpandedValueEditorTextView::insertFromMimeData(const QMimeData* source)
{
    if (allowsBlankCharacters_ || !source) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    const QString kept = withoutBlanks(source->text());
    if (kept.isEmpty()) {
        systemBeep();
        return;
    }
    insertPlainText(kept);
    ensureCursorVisible();
}

ExpandedValueEditor::ExpandedValueEditor(const QString& value, QWidget* parent)
    : QDialog(parent), textView_(new ExpandedValueEditorTextView(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    textView_->setPlainText(value);
    textView_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    buttons->addButton(QStringLiteral("Done"), QDialogButtonBox::AcceptRole)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(textView_, &ExpandedValueEditorTextView::doneRequested, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(textView_, 1);
    layout->addWidget(buttons);
    resize(520, 260);
}

QString ExpandedValueEditor::stringValue() const
{
    return textView_->toPlainText();
}

void ExpandedValueEditor::setAllowsBlankCharacters(bool allows)
{
    textView_->setAllowsBlankCharacters(allows);
    if (!allows) {
        const QString text = textView_->toPlainText();
        if (const QString kept = withoutBlanks(text); kept != text)
            textView_->setPlainText(kept);
    }
}

} // namespace vardun

#include "moc_ExpandedValueEditor.cpp"
