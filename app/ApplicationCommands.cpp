#include "app/ApplicationCommands.h"

#include "foundation/widgets/MenuItems.h"
#include "foundation/widgets/ResponderChain.h"
#include "session_window/SessionWindowController.h"
#include "session_window/WindowTabGroup.h"

#include <QAction>
#include <QVariant>
#include <QWidget>

#include <utility>

namespace vardun {

ApplicationCommands::ApplicationCommands(std::function<QWidget*()> keyWindow, std::function<QWidget*()> mainWindow)
    : keyWindow_(std::move(keyWindow)), mainWindow_(std::move(mainWindow))
{
}

void ApplicationCommands::add(const QString& id, Handler handler)
{
    handlers_.insert(id, std::move(handler));
}

bool ApplicationCommands::isEditCommand(const QString& id)
{
    static const QStringList edit = {
        QStringLiteral("undo:"),
        QStringLiteral("redo:"),
        QStringLiteral("cut:"),
        QStringLiteral("copy:"),
        QStringLiteral("paste:"),
        QStringLiteral("delete:"),
        QStringLiteral("selectAll:"),
        QStringLiteral("formatDocument:"),
        QStringLiteral("performFindPanelAction:"),
        QStringLiteral("centerSelectionInVisibleArea:"),
    };
    return edit.contains(id);
}

SessionWindowController* ApplicationCommands::keySessionWindowController() const
{
    return SessionWindowController::meantByCommandsFrom(keyWindow_(), mainWindow_());
}

QObject* ApplicationCommands::keyFocus() const
{
    QWidget* key = keyWindow_();
    if (!key)
        return nullptr;
    if (QWidget* focus = key->focusWidget())
        return ResponderChain::focusBehindMenuBar(focus);
    QWidget* selected = WindowTabGroup::selectedWindowOf(key);
    return selected ? selected : key;
}

QObject* ApplicationCommands::keyWindowResponder(const QString& id) const
{
    QObject* first = keyFocus();
    return first ? ResponderChain::targetForAction(slotForSelector(id).constData(), first) : nullptr;
}

void ApplicationCommands::perform(QAction* item)
{
    perform(menuItemSelector(*item), item);
}

void ApplicationCommands::perform(const QString& id, QObject* sender)
{
    if (const auto handler = handlers_.constFind(id); handler != handlers_.constEnd()) {
        handler->perform(sender);
        return;
    }
    SessionWindowController* session = keySessionWindowController();
    if (isEditCommand(id)) {
        if (performEditCommand(editCommandTarget(id, keyFocus()), id, sender))
            return;
        if (session && SessionWindowController::handlesMenuCommand(id))
            session->performMenuCommand(id, sender);
        return;
    }
    if (session && SessionWindowController::handlesMenuCommand(id)) {
        session->performMenuCommand(id, sender);
        return;
    }
    if (QObject* responder = keyWindowResponder(id))
        invokeSelector(responder, slotForSelector(id).constData(), sender);
}

bool ApplicationCommands::answers(const QString& id) const
{
    if (handlers_.contains(id))
        return true;
    SessionWindowController* session = keySessionWindowController();
    if (session && SessionWindowController::handlesMenuCommand(id))
        return true;
    if (isEditCommand(id))
        return bool(editCommandTarget(id, keyFocus()));
    return keyWindowResponder(id) != nullptr;
}

bool ApplicationCommands::validate(QAction* item) const
{
    return validate(menuItemSelector(*item), item);
}

bool ApplicationCommands::validate(const QString& id, QAction* item) const
{
    if (const auto handler = handlers_.constFind(id); handler != handlers_.constEnd())
        return !handler->validate || handler->validate(item);
    SessionWindowController* session = keySessionWindowController();
    if (isEditCommand(id)) {
        if (const EditCommandTarget target = editCommandTarget(id, keyFocus()))
            return validateEditCommand(target, item);
        return session && SessionWindowController::handlesMenuCommand(id) && session->validateMenuCommand(id, item);
    }
    if (session && SessionWindowController::handlesMenuCommand(id))
        return session->validateMenuCommand(id, item);
    QObject* responder = keyWindowResponder(id);
    if (!responder)
        return false;
    auto* validation = dynamic_cast<MenuItemValidation*>(responder);
    return !validation || !item || validation->validateMenuItem(item);
}

} // namespace vardun
