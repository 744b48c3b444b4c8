#include "search_bar/SearchBarSearchField.h"

#include "core/text/QuickQuery.h"
#include "filtering/SearchBarQueryText.h"
#include "hosting/SessionWindowCommands.h"
#include "hosting/SessionWindowDefinitions.h"
#include "ui_common/CutPasteNotice.h"

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTextCharFormat>

#include <algorithm>

namespace vardun {

SearchBarSearchField::SearchBarSearchField(QWidget* parent)
    : QLineEdit(parent), cutPasteNotice_(CutPasteNotice::attach(*this))
{
    setPlaceholderText(placeholder());
    setClearButtonEnabled(true);
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    connect(this, &QLineEdit::textChanged, this, [this] { applyHighlighting(); });
}

void SearchBarSearchField::applyHighlighting()
{
    if (composing_)
        return;
    QList<QInputMethodEvent::Attribute> attributes;
    highlighted_.clear();
    QTextCharFormat emphasis;
    emphasis.setFontWeight(QFont::DemiBold);
    const int cursor = cursorPosition();
    for (const auto& range : highlightRanges(text())) {
        const int start = static_cast<int>(range.location) - cursor;
        attributes.append({QInputMethodEvent::TextFormat, start, static_cast<int>(range.length), emphasis});
        highlighted_.append({static_cast<int>(range.location), static_cast<int>(range.length)});
    }
    // QLineEdit draws formats given by an input method event, relative to
    // the cursor; an event without commit or preedit text changes nothing
    // else.
    QInputMethodEvent formats(QString(), attributes);
    QLineEdit::inputMethodEvent(&formats);
}

void SearchBarSearchField::inputMethodEvent(QInputMethodEvent* event)
{
    composing_ = !event->preeditString().isEmpty();
    QLineEdit::inputMethodEvent(event);
}

bool SearchBarSearchField::offer(Command command)
{
    return commandHandler && commandHandler(command);
}

bool SearchBarSearchField::event(QEvent* event)
{
    // Tab would move the focus before keyPressEvent sees it.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier && offer(Command::insertTab)) {
            event->accept();
            return true;
        }
    }
    return QLineEdit::event(event);
}

void SearchBarSearchField::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        if (QWidget* w = SessionWindowNotificationCenter::windowOf(this); text().isEmpty() && w) {
            SessionWindowNotificationCenter::shared().post(
                QString::fromLatin1(SessionWindowNotification::focusFlowListRequested), w);
            return;
        }
        if (offer(Command::cancel))
            return;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const ParsedQuickQuery query(text());
        const bool hasCommand = std::ranges::any_of(
            query.expressions, [](const auto& e) { return e && e->kind == ParsedQuickQueryExpressionKind::command; });
        if (hasCommand) {
            if (helpCommandAction)
                helpCommandAction();
            return;
        }
        if (offer(Command::insertNewline))
            return;
        break;
    }
    case Qt::Key_Up:
        if (offer(Command::moveUp))
            return;
        break;
    case Qt::Key_Down:
        if (offer(Command::moveDown))
            return;
        break;
    case Qt::Key_Space:
        if (event->modifiers() == Qt::ControlModifier) {
            offer(Command::complete);
            return;
        }
        break;
    default:
        break;
    }
    QLineEdit::keyPressEvent(event);
}

void SearchBarSearchField::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    setPlaceholderText(focusedPlaceholder());
    applyHighlighting();
    if (editingBegan)
        editingBegan();
}

void SearchBarSearchField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    setPlaceholderText(placeholder());
    applyHighlighting();
    if (editingEnded)
        editingEnded();
}

} // namespace vardun

#include "moc_SearchBarSearchField.cpp"
