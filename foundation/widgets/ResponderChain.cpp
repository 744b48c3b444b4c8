#include "foundation/widgets/ResponderChain.h"

#include "foundation/widgets/MenuItems.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QMetaMethod>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSet>
#include <QTextDocument>
#include <QTextEdit>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <utility>

namespace vardun {

namespace {

constexpr const char* kNextResponderProperty = "vardunNextResponder";
constexpr const char* kFocusBehindMenuBarProperty = "vardunFocusBehindMenuBar";

int methodIndex(const QMetaObject& metaObject, const char* selector)
{
    return metaObject.indexOfMethod(QMetaObject::normalizedSignature(selector).constData());
}

bool isCallable(const QMetaMethod& method)
{
    // A signal is not something a responder does.
    return method.methodType() == QMetaMethod::Slot || method.methodType() == QMetaMethod::Method;
}

QObject* searchFrom(const QObject* start, const std::function<bool(QObject*)>& test)
{
    // Explicit links may lead back to a responder already passed (a window,
    // its controller, a responder linked back to the window): each is asked
    // once, and the walk ends where it would go round again.
    QSet<const QObject*> visited;
    for (QObject* responder = const_cast<QObject*>(start); responder;
         responder = ResponderChain::nextResponder(responder)) {
        if (visited.contains(responder)) {
            qWarning("The responder chain leads back to a %s it passed; the search stops there.",
                     responder->metaObject()->className());
            return nullptr;
        }
        visited.insert(responder);
        if (test(responder))
            return responder;
    }
    return nullptr;
}

} // namespace

std::vector<QPointer<QObject>>& ResponderChain::registered()
{
    static std::vector<QPointer<QObject>> responders;
    std::erase_if(responders, [](const QPointer<QObject>& r) { return r.isNull(); });
    return responders;
}

void ResponderChain::registerResponder(QObject* responder)
{
    auto& responders = registered();
    if (responder && std::find(responders.begin(), responders.end(), responder) == responders.end())
        responders.emplace_back(responder);
}

void ResponderChain::unregisterResponder(QObject* responder)
{
    std::erase(registered(), responder);
}

void ResponderChain::setNextResponder(QObject* responder, QObject* next)
{
    if (!responder)
        return;
    // A property goes with its object, so no table of links outlives one.
    responder->setProperty(kNextResponderProperty, next ? QVariant::fromValue(QPointer<QObject>(next)) : QVariant());
}

QObject* ResponderChain::explicitNextResponder(const QObject* responder)
{
    if (!responder)
        return nullptr;
    return responder->property(kNextResponderProperty).value<QPointer<QObject>>().data();
}

QObject* ResponderChain::nextResponder(const QObject* responder)
{
    if (!responder)
        return nullptr;
    if (QObject* next = explicitNextResponder(responder))
        return next;
    const auto& responders = registered();
    if (const auto* widget = qobject_cast<const QWidget*>(responder); widget && !widget->isWindow()) {
        // A widget outside any window reaches no application responder.
        return widget->parentWidget();
    }
    auto it = std::find(responders.begin(), responders.end(), responder);
    if (it != responders.end())
        return ++it == responders.end() ? nullptr : it->data();
    return responders.empty() ? nullptr : responders.front().data();
}

QObject* ResponderChain::firstResponder()
{
    if (QWidget* focus = QApplication::focusWidget())
        return focusBehindMenuBar(focus);
    return QApplication::activeWindow();
}

void ResponderChain::followFocusBehindMenuBar(QMenuBar* bar)
{
    if (!bar)
        return;
    QObject::connect(qApp, &QApplication::focusChanged, bar, [bar](QWidget* old, QWidget* now) {
        // Given back to the bar as its window becomes active again, the
        // focus still stands for the widget the bar took it from before.
        if (now == bar && old && old != bar && old->window() == bar->window())
            bar->setProperty(kFocusBehindMenuBarProperty, QVariant::fromValue(QPointer<QObject>(old)));
    });
}

QWidget* ResponderChain::focusBehindMenuBar(QWidget* focus)
{
    auto* bar = qobject_cast<QMenuBar*>(focus);
    if (!bar || bar->window()->focusWidget() != bar)
        return focus;
    const QVariant behind = bar->property(kFocusBehindMenuBarProperty);
    if (!behind.isValid())
        return focus;
    auto* widget = qobject_cast<QWidget*>(behind.value<QPointer<QObject>>().data());
    // Gone, or moved to another window meanwhile: the window's own commands.
    if (!widget || widget->window() != bar->window())
        return bar->window();
    return widget;
}

QObject* ResponderChain::targetForAction(const char* selector)
{
    return searchFrom(firstResponder(), [&](QObject* r) { return respondsToSelector(r, selector); });
}

QObject* ResponderChain::targetForAction(const char* selector, QObject* from)
{
    return searchFrom(from, [&](QObject* r) { return respondsToSelector(r, selector); });
}

QByteArray slotForSelector(const QString& selector)
{
    // "delete" is a C++ keyword: its responders name the slot performDelete.
    if (selector == QLatin1String("delete:"))
        return QByteArrayLiteral("performDelete(QObject*)");
    QString name = selector;
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    return name.toLatin1() + "(QObject*)";
}

namespace {

// Qt's slot for an Edit menu command, for the commands Qt's widgets answer
// themselves; empty for the others.
QByteArray qtEditingSlot(const QString& selector)
{
    static const std::pair<const char*, QByteArray> editingSlots[] = {
        {"undo:", QByteArrayLiteral("undo()")},   {"redo:", QByteArrayLiteral("redo()")},
        {"cut:", QByteArrayLiteral("cut()")},     {"copy:", QByteArrayLiteral("copy()")},
        {"paste:", QByteArrayLiteral("paste()")}, {"selectAll:", QByteArrayLiteral("selectAll()")},
    };
    for (const auto& [command, slot] : editingSlots) {
        if (selector == QLatin1String(command))
            return slot;
    }
    return {};
}

bool isTextEditor(const QObject* object)
{
    return qobject_cast<const QLineEdit*>(object) || qobject_cast<const QTextEdit*>(object)
           || qobject_cast<const QPlainTextEdit*>(object);
}

// Delete has no slot in Qt's text fields: it removes the selected text.
void deleteSelectedText(QObject* editor)
{
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        line->del();
    else if (auto* text = qobject_cast<QTextEdit*>(editor))
        text->textCursor().removeSelectedText();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(editor))
        plain->textCursor().removeSelectedText();
}

bool hasSelectedText(const QObject* editor)
{
    if (auto* line = qobject_cast<const QLineEdit*>(editor))
        return line->hasSelectedText();
    if (auto* text = qobject_cast<const QTextEdit*>(editor))
        return text->textCursor().hasSelection();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(editor))
        return plain->textCursor().hasSelection();
    return false;
}

bool isReadOnly(const QObject* editor)
{
    if (auto* line = qobject_cast<const QLineEdit*>(editor))
        return line->isReadOnly();
    if (auto* text = qobject_cast<const QTextEdit*>(editor))
        return text->isReadOnly();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(editor))
        return plain->isReadOnly();
    return true;
}

bool canUndo(const QObject* editor, bool redo)
{
    if (auto* line = qobject_cast<const QLineEdit*>(editor))
        return redo ? line->isRedoAvailable() : line->isUndoAvailable();
    if (auto* text = qobject_cast<const QTextEdit*>(editor))
        return redo ? text->document()->isRedoAvailable() : text->document()->isUndoAvailable();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(editor))
        return redo ? plain->document()->isRedoAvailable() : plain->document()->isUndoAvailable();
    return false;
}

} // namespace

EditCommandTarget editCommandTarget(const QString& selector, QObject* focus)
{
    if (!focus)
        return {};
    const QByteArray slot = slotForSelector(selector);
    if (respondsToSelector(focus, slot.constData()))
        return {focus, false};
    // A text field's own editing comes before anything around it, and its
    // editing commands end there: Delete in a search field deletes text.
    if (isTextEditor(focus) && (!qtEditingSlot(selector).isEmpty() || selector == QLatin1String("delete:")))
        return {focus, true};
    if (const QByteArray own = qtEditingSlot(selector); !own.isEmpty() && respondsToSelector(focus, own.constData()))
        return {focus, true};
    QObject* next = ResponderChain::nextResponder(focus);
    return {next ? ResponderChain::targetForAction(slot.constData(), next) : nullptr, false};
}

bool performEditCommand(const EditCommandTarget& target, const QString& selector, QObject* sender)
{
    if (!target)
        return false;
    if (!target.qtSlot)
        return invokeSelector(target.receiver, slotForSelector(selector).constData(), sender);
    if (selector == QLatin1String("delete:")) {
        deleteSelectedText(target.receiver);
        return true;
    }
    const QByteArray own = qtEditingSlot(selector);
    return QMetaObject::invokeMethod(target.receiver, own.left(own.indexOf('(')).constData(), Qt::DirectConnection);
}

bool validateEditCommand(const EditCommandTarget& target, QAction* item)
{
    if (!target)
        return false;
    if (!target.qtSlot) {
        auto* validation = dynamic_cast<MenuItemValidation*>(target.receiver);
        return !validation || !item || validation->validateMenuItem(item);
    }
    if (!item || !isTextEditor(target.receiver))
        return true;
    const QString command = menuItemSelector(*item);
    if (command == QLatin1String("copy:"))
        return hasSelectedText(target.receiver);
    if (command == QLatin1String("cut:") || command == QLatin1String("delete:"))
        return hasSelectedText(target.receiver) && !isReadOnly(target.receiver);
    if (command == QLatin1String("paste:"))
        return !isReadOnly(target.receiver);
    if (command == QLatin1String("undo:") || command == QLatin1String("redo:"))
        return canUndo(target.receiver, command == QLatin1String("redo:"));
    return true;
}

bool ResponderChain::sendAction(const char* selector, QObject* sender)
{
    return invokeSelector(targetForAction(selector), selector, sender);
}

bool invokeSelector(QObject* target, const char* selector, QObject* sender)
{
    if (!respondsToSelector(target, selector))
        return false;
    const QMetaMethod method = target->metaObject()->method(methodIndex(*target->metaObject(), selector));
    return method.invoke(target, Qt::DirectConnection, Q_ARG(QObject*, sender));
}

bool respondsToSelector(const QObject* object, const char* selector)
{
    if (!object)
        return false;
    const int index = methodIndex(*object->metaObject(), selector);
    return index >= 0 && isCallable(object->metaObject()->method(index));
}

QObject* nextResponderImplementsMenuItemValidation(const QObject* receiver)
{
    if (!receiver)
        return nullptr;
    return searchFrom(ResponderChain::nextResponder(receiver),
                      [](QObject* r) { return dynamic_cast<MenuItemValidation*>(r) != nullptr; });
}

QObject* nextResponderRespondsFindActions(const QObject* receiver)
{
    if (!receiver)
        return nullptr;
    return searchFrom(ResponderChain::nextResponder(receiver), [](QObject* r) {
        return dynamic_cast<MenuItemValidation*>(r) && respondsToSelector(r, kPerformFindPanelAction);
    });
}

QObject* nextResponderResponds(const QObject* receiver, const char* selector)
{
    if (!receiver)
        return nullptr;
    return searchFrom(ResponderChain::nextResponder(receiver),
                      [&](QObject* r) { return respondsToSelector(r, selector); });
}

bool classImplementsSelector(const QMetaObject& metaObject, const char* selector)
{
    const int index = methodIndex(metaObject, selector);
    return index >= metaObject.methodOffset();
}

} // namespace vardun
