#include "foundation/widgets/ResponderChain.h"

#include <QApplication>
#include <QMetaMethod>
#include <QPointer>
#include <QSet>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <functional>

namespace vardun {

namespace {

constexpr const char* kNextResponderProperty = "vardunNextResponder";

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
        return focus;
    return QApplication::activeWindow();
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
    QString name = selector;
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    return name.toLatin1() + "(QObject*)";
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
