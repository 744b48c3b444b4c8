#include "composer/ExpandedValueEditor.h"

#include "composer/model/ValueLineBreaks.h"
#include "foundation/widgets/SystemBeep.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMimeData>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>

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

// What a character of the text stands for where that is not the character
// itself (a CR LF shown as a line break, a VT shown as a marker): kept in
// its format, so that edits and undo carry it along with the character.
constexpr int kStandsFor = QTextFormat::UserProperty + 1;

// How the document holds a break between two lines.
constexpr QChar kLineBreak = QChar::ParagraphSeparator;

// The characters Qt's text cursor turns into a break between lines.
bool breaksLine(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == u'\u2029' || u == u'\uFDD0' || u == u'\uFDD1';
}

// The character that shows `piece` of a value (one character, or a CR LF):
// a line break, a line separator as itself, VT, FF and NEL as the value
// field shows them.
QChar shownAs(const QString& piece)
{
    const QChar c = piece.front();
    if (breaksLine(c))
        return kLineBreak;
    if (c == QChar::LineSeparator)
        return c;
    return lineBreaksShown(QString(c)).front();
}

// What `shown` stands for, `piece` being what its format says it was.
QString standsFor(QChar shown, const QString& piece)
{
    if (!piece.isEmpty() && shownAs(piece) == shown)
        return piece;
    // Typed: Return and Shift+Return break lines with a line feed.
    if (shown == kLineBreak || shown == QChar::LineSeparator)
        return QStringLiteral("\n");
    return QString(shown);
}

// `value` shown at the cursor, in place of its selection.
void insertValue(QTextCursor& cursor, const QString& value)
{
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    const QTextCharFormat plain;
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (!breaksLine(c) && !isLineBreak(c))
            continue;
        if (i > runStart)
            cursor.insertText(value.mid(runStart, i - runStart), plain);
        const qsizetype length = c == u'\r' && i + 1 < value.size() && value[i + 1] == u'\n' ? 2 : 1;
        const QString piece = value.mid(i, length);
        QTextCharFormat format;
        if (piece != QStringLiteral("\n"))
            format.setProperty(kStandsFor, piece);
        if (breaksLine(c))
            cursor.insertBlock(cursor.blockFormat(), format);
        else
            cursor.insertText(QString(shownAs(piece)), format);
        i += length - 1;
        runStart = i + 1;
    }
    if (runStart < value.size())
        cursor.insertText(value.mid(runStart), plain);
    cursor.endEditBlock();
}

// The value that the document's characters from `from` up to `to` stand for.
QString valueBetween(const QTextDocument& document, int from, int to)
{
    QString value;
    for (QTextBlock block = document.begin(); block.isValid() && block.position() <= to; block = block.next()) {
        // A block's own format is the one of the break before it.
        if (const int lineBreak = block.position() - 1;
            block != document.begin() && lineBreak >= from && lineBreak < to)
            value += standsFor(kLineBreak, block.charFormat().stringProperty(kStandsFor));
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int start = fragment.position();
            if (start >= to)
                break;
            const QString text = fragment.text();
            const QString piece = fragment.charFormat().stringProperty(kStandsFor);
            for (int i = std::max(0, from - start); i < text.size() && start + i < to; ++i)
                value += standsFor(text[i], piece);
        }
    }
    return value;
}

} // namespace

ExpandedValueEditorTextView::ExpandedValueEditorTextView(QWidget* parent) : QPlainTextEdit(parent) {}

void ExpandedValueEditorTextView::setAllowsBlankCharacters(bool allows)
{
    allowsBlankCharacters_ = allows;
    setTabChangesFocus(!allows);
}

void ExpandedValueEditorTextView::setValue(const QString& value)
{
    setPlainText(QString());
    QTextCursor cursor(document());
    insertValue(cursor, value);
    document()->clearUndoRedoStacks();
    moveCursor(QTextCursor::Start);
}

QString ExpandedValueEditorTextView::value() const
{
    return valueBetween(*document(), 0, document()->characterCount() - 1);
}

void ExpandedValueEditorTextView::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (isReturn(*event) && (modifiers == Qt::ControlModifier || (!allowsBlankCharacters_ && modifiers == 0))) {
        event->accept();
        emit doneRequested();
        return;
    }
    // A new line, whatever the break before the caret was: a line feed.
    if (allowsBlankCharacters_ && isReturn(*event) && (modifiers & ~Qt::ShiftModifier) == 0) {
        event->accept();
        QTextCursor cursor = textCursor();
        cursor.insertBlock(cursor.blockFormat(), QTextCharFormat());
        setTextCursor(cursor);
        ensureCursorVisible();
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

QMimeData* ExpandedValueEditorTextView::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    auto* data = new QMimeData;
    data->setText(valueBetween(*document(), cursor.selectionStart(), cursor.selectionEnd()));
    return data;
}

void ExpandedValueEditorTextView::insertFromMimeData(const QMimeData* source)
{
    if (!source || !source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    if (allowsBlankCharacters_) {
        QTextCursor cursor = textCursor();
        insertValue(cursor, source->text());
        setTextCursor(cursor);
        ensureCursorVisible();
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
    textView_->setValue(value);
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
    return textView_->value();
}

void ExpandedValueEditor::setAllowsBlankCharacters(bool allows)
{
    textView_->setAllowsBlankCharacters(allows);
}

} // namespace vardun

#include "moc_ExpandedValueEditor.cpp"
