#include "foundation/widgets/AccessibleWindowRole.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace vardun {

namespace {

constexpr const char* kWindowRoleProperty = "vardunAccessibleAsWindow";

// Asked once per object, with its class and then each base class's name,
// before Qt's own interfaces: the marked widget gets the window role, every
// other object what Qt gives it.
QAccessibleInterface* windowInterface(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget || !widget->property(kWindowRoleProperty).toBool())
        return nullptr;
    return new QAccessibleWidget(widget, QAccessible::Window);
}

} // namespace

void setAccessibleAsWindow(QWidget& window)
{
    static const bool installed = [] {
        QAccessible::installFactory(windowInterface);
        return true;
    }();
    (void)installed;
    window.setProperty(kWindowRoleProperty, true);
}

} // namespace vardun
