#include "foundation/widgets/ApplicationShortcuts.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace vardun {

ApplicationShortcuts::ApplicationShortcuts(const QList<QAction*>& actions, QObject* parent) : QObject(parent)
{
    for (QAction* action : actions)
        actions_.append(action);
    QCoreApplication::instance()->installEventFilter(this);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible())
            offerTo(*window);
    }
}

ApplicationShortcuts::~ApplicationShortcuts()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
    for (const QPointer<QWidget>& window : given_) {
        if (!window)
            continue;
        for (const QPointer<QAction>& action : actions_) {
            if (action)
                window->removeAction(action);
        }
    }
}

bool ApplicationShortcuts::takesApplicationActions(const QWidget& window)
{
    const Qt::WindowType type = window.windowType();
    return window.isWindow() && (type == Qt::Window || type == Qt::Dialog) && !window.isModal();
}

void ApplicationShortcuts::offerTo(QWidget& window)
{
    // Decided at each showing: a dialog may show modal one time and not the
    // next. Only windows given the actions here let them go: a menu holds
    // them as its items.
    given_.removeAll(nullptr);
    const bool takes = takesApplicationActions(window);
    const bool given = given_.contains(&window);
    if (takes == given)
        return;
    for (const QPointer<QAction>& action : actions_) {
        if (!action)
            continue;
        if (takes)
            window.addAction(action);
        else
            window.removeAction(action);
    }
    if (takes)
        given_.append(&window);
    else
        given_.removeAll(&window);
}

bool ApplicationShortcuts::eventFilter(QObject* watched, QEvent* event)
{
    // The event's type first: every event of the application passes here.
    if (event->type() == QEvent::Show && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
        offerTo(*static_cast<QWidget*>(watched));
    return QObject::eventFilter(watched, event);
}

} // namespace vardun

#include "moc_ApplicationShortcuts.cpp"
