#include "ui_common/SearchFieldEditor.h"

#include "foundation/widgets/MenuItems.h"

#include <QKeyEvent>
#include <QMetaMethod>
#include <QScopedValueRollback>

#include <cstring>

namespace vardun {

namespace {

void send(QObject* responder, const char* selector, QObject* sender)
{
    const QMetaObject* meta = responder->metaObject();
    const int index = meta->indexOfMethod(selector);
    if (index >= 0)
        meta->method(index).invoke(responder, Qt::DirectConnection, Q_ARG(QObject*, sender));
}

} // namespace

TextSearchFieldEditor::TextSearchFieldEditor(QLineEdit& field) : QObject(&field), field_(&field)
{
    field.installEventFilter(this);
}

bool TextSearchFieldEditor::validateMenuItem(QAction* item)
{
    if (field_ && !forwarding_ && item
        && item->property(kMenuItemActionProperty).toString() == QLatin1String(kPerformFindPanelAction)) {
        if (auto* validation = dynamic_cast<MenuItemValidation*>(nextResponderRespondsFindActions(field_))) {
            const QScopedValueRollback forwarding(forwarding_, true);
            return validation->validateMenuItem(item);
        }
    }
    return true;
}

void TextSearchFieldEditor::performFindPanelAction(QObject* sender)
{
    if (!field_ || forwarding_)
        return;
    if (QObject* responder = nextResponderRespondsFindActions(field_)) {
        const QScopedValueRollback forwarding(forwarding_, true);
        send(responder, kPerformFindPanelAction, sender);
    }
}

void TextSearchFieldEditor::centerSelectionInVisibleArea(QObject* sender)
{
    if (!field_ || forwarding_ || field_->hasSelectedText())
        return;
    if (QObject* responder = nextResponderResponds(field_, kCenterSelectionInVisibleArea)) {
        const QScopedValueRollback forwarding(forwarding_, true);
        send(responder, kCenterSelectionInVisibleArea, sender);
    }
}

bool TextSearchFieldEditor::doCommand(const char* selector)
{
    if (!field_ || std::strcmp(selector, kCancelOperation) != 0)
        return false;
    const bool hadSelection = field_->hasSelectedText();
    // The field's own Escape handling.
    const bool hadText = !field_->text().isEmpty();
    if (hadText && !field_->isReadOnly()) {
        field_->clear();
        emit field_->textEdited(QString());
    }
    if (hadSelection)
        return hadText;
    QObject* responder = nextResponderResponds(field_, kCancelAction);
    if (responder)
        send(responder, kCancelAction, this);
    return hadText || responder;
}

bool TextSearchFieldEditor::eventFilter(QObject* watched, QEvent* event)
{
    // The type first: a field being destroyed still sends events, and
    // reading the guarded pointer then would cast a half-destroyed object.
    if (event->type() != QEvent::KeyPress || watched != field_)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier)
        return false;
    return doCommand(kCancelOperation);
}

} // namespace vardun

#include "moc_SearchFieldEditor.cpp"
