#include "foundation/widgets/ApplicationShortcuts.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <algorithm>

namespace vardun {

namespace {

constexpr const char* kPassesKeysProperty = "vardunPassesKeysToWindow";

void change(QWidget& window, const QList<QPointer<QAction>>* actions, bool add)
{
    if (!actions)
        return;
    for (const QPointer<QAction>& action : *actions) {
        if (!action)
            continue;
        if (add)
            window.addAction(action);
        else
            window.removeAction(action);
    }
}

} // namespace

ApplicationShortcuts::ApplicationShortcuts(const QList<QAction*>& applicationActions,
                                           const QList<QAction*>& windowActions, QObject* parent)
    : QObject(parent)
{
    for (QAction* action : applicationActions)
        applicationActions_.append(action);
    for (QAction* action : windowActions)
        windowActions_.append(action);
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
    for (const auto& [window, actions] : given_) {
        if (window)
            change(*window, actions, false);
    }
}

bool ApplicationShortcuts::takesApplicationActions(const QWidget& window)
{
    const Qt::WindowType type = window.windowType();
    return window.isWindow() && (type == Qt::Window || type == Qt::Dialog) && !window.isModal();
}

void ApplicationShortcuts::passKeysToWindow(QWidget& popup)
{
    popup.setProperty(kPassesKeysProperty, true);
}

const ApplicationShortcuts::Actions* ApplicationShortcuts::actionsFor(const QWidget& window) const
{
    if (takesApplicationActions(window))
        return &applicationActions_;
    if (window.windowType() == Qt::Popup && window.property(kPassesKeysProperty).toBool())
        return &windowActions_;
    return nullptr;
}

void ApplicationShortcuts::offerTo(QWidget& window)
{
    // Decided at each showing: a dialog may show modal one time and not the
    // next, a popover may have become a tool window. Only windows given the
    // actions here let them go: a menu holds them as its items.
    given_.removeIf([](const auto& entry) { return entry.first.isNull(); });
    const Actions* wanted = actionsFor(window);
    const auto had = std::find_if(given_.begin(), given_.end(),
                                  [&window](const auto& entry) { return entry.first == &window; });
    const Actions* held = had == given_.end() ? nullptr : had->second;
    if (wanted == held)
        return;
    change(window, held, false);
    change(window, wanted, true);
    if (had != given_.end())
        given_.erase(had);
    if (wanted)
        given_.append({&window, wanted});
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
