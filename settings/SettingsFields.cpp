#include "settings/SettingsFields.h"

#include "settings/model/PortField.h"
#include "shell/GlobalShortcut.h"

#include <QApplication>
#include <QFontDatabase>
#include <QKeyEvent>

#include <algorithm>

namespace vardun {

PortField::PortField(bool liveUpdate, std::function<qint64()> read, std::function<void(qint64)> write, QWidget* parent)
    : QLineEdit(parent), liveUpdate_(liveUpdate), read_(std::move(read)), write_(std::move(write))
{
    setPlaceholderText(QStringLiteral("Port"));
    setFixedWidth(80);
    setText(portDisplayText(read_(), liveUpdate_));
    connect(this, &QLineEdit::returnPressed, this, &PortField::commit);
    connect(this, &QLineEdit::textEdited, this, [this] {
        if (liveUpdate_)
            commit();
    });
}

void PortField::portChanged()
{
    // Text typed and not yet committed is left to its commit; a port put
    // back after the commit (a listener that could not move there) shows
    // at once.
    if (!hasFocus() || !isModified())
        setText(portDisplayText(read_(), liveUpdate_));
}

void PortField::commit()
{
    const PortCommit result = commitPortText(text(), read_(), liveUpdate_, lowestPort_);
    if (result.port)
        write_(*result.port);
    if (text() != result.text) {
        const int cursor = cursorPosition();
        setText(result.text);
        setCursorPosition(std::min(cursor, static_cast<int>(result.text.size())));
    }
    setModified(false);
}

void PortField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    if (liveUpdate_)
        setText(portDisplayText(read_(), liveUpdate_));
    else if (isModified())
        commit(); // else it shows the stored port already, and stores nothing again
}

ShortcutRecorder::ShortcutRecorder(const QKeySequence& stored, QWidget* parent)
    : QKeySequenceEdit(stored, parent), stored_(stored)
{
}

void ShortcutRecorder::keyPressEvent(QKeyEvent* event)
{
    event->accept();
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const QKeyCombination combination(modifiers, Qt::Key(key));
    if (GlobalShortcut::isModifierKey(key))
        return; // the key that comes with them decides
    switch (key) {
    case Qt::Key_Escape:
        if (modifiers == Qt::NoModifier) {
            setKeySequence(stored_);
            clearFocus();
            return;
        }
        break;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        if (modifiers == Qt::NoModifier) {
            stored_ = QKeySequence();
            setKeySequence(stored_);
            emit editingFinished();
            return;
        }
        break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // The keyboard's way on to the next control, as everywhere else.
        if (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier) {
            focusNextPrevChild(key == Qt::Key_Tab && modifiers == Qt::NoModifier);
            return;
        }
        break;
    default:
        break;
    }
    if (!GlobalShortcut::isUsableCombination(combination)) {
        QApplication::beep();
        emit refused(QString::fromLatin1(kGlobalShortcutNeedsModifierNote));
        return;
    }
    stored_ = QKeySequence(combination);
    setKeySequence(stored_);
    emit editingFinished();
}

void ShortcutRecorder::keyReleaseEvent(QKeyEvent* event)
{
    // Nothing waits for the keys to be let go: a combination is taken whole
    // as its key goes down.
    event->accept();
}

HostsEditor::HostsEditor(std::function<void(const QString&)> write, QWidget* parent)
    : QPlainTextEdit(parent), write_(std::move(write))
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(12);
    setFont(font);
    setFixedHeight(82);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!showing_)
            write_(toPlainText());
    });
}

void HostsEditor::showText(const QString& text)
{
    if (toPlainText() == text)
        return;
    showing_ = true;
    setPlainText(text);
    showing_ = false;
}

} // namespace vardun

#include "moc_SettingsFields.cpp"
