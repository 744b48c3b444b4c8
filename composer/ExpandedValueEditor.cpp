#include "composer/ExpandedValueEditor.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vardun {

ExpandedValueEditor::ExpandedValueEditor(const QString& value, QWidget* parent)
    : QDialog(parent), textView_(new QPlainTextEdit(this))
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
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(textView_, 1);
    layout->addWidget(buttons);
    resize(520, 260);
    connect(textView_, &QPlainTextEdit::textChanged, this, [this] {
        if (allowsBlankCharacters_)
            return;
        const QString text = textView_->toPlainText();
        QString kept;
        for (const QChar c : text) {
            if (!c.isSpace())
                kept.append(c);
        }
        if (kept != text) {
            const QSignalBlocker blocker(textView_);
            textView_->setPlainText(kept);
            textView_->moveCursor(QTextCursor::End);
        }
    });
}

QString ExpandedValueEditor::stringValue() const
{
    return textView_->toPlainText();
}

void ExpandedValueEditor::setAllowsBlankCharacters(bool allows)
{
    allowsBlankCharacters_ = allows;
    if (!allows)
        emit textView_->textChanged();
}

} // namespace vardun

#include "moc_ExpandedValueEditor.cpp"
