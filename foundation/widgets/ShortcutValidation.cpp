#include "foundation/widgets/ShortcutValidation.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QWidget>

#include <utility>

namespace vardun {

namespace {

constexpr Qt::KeyboardModifiers kShortcutModifiers = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier
                                                     | Qt::MetaModifier;

bool fires(const QKeySequence& shortcut, QKeyCombination pressed)
{
    // Only one-key shortcuts: the menus have no others.
    if (shortcut.count() != 1)
        return false;
    // Shift and Tab arrive as Backtab (X11's ISO_Left_Tab), which Qt's
    // shortcuts take for Shift+Tab.
    if (pressed.key() == Qt::Key_Backtab)
        pressed = QKeyCombination(pressed.keyboardModifiers() | Qt::ShiftModifier, Qt::Key_Tab);
    const QKeyCombination wanted = shortcut[0];
    return wanted.key() == pressed.key()
           && (wanted.keyboardModifiers() & kShortcutModifiers) == (pressed.keyboardModifiers() & kShortcutModifiers);
}

} // namespace

ShortcutValidation::ShortcutValidation(std::function<bool(QAction*)> validate, QObject* parent)
    : QObject(parent), validate_(std::move(validate))
{
    QCoreApplication::instance()->installEventFilter(this);
}

ShortcutValidation::~ShortcutValidation()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

void ShortcutValidation::watch(QAction* action)
{
    if (action && !actions_.contains(action))
        actions_.append(action);
}

QList<QAction*> ShortcutValidation::actionsFor(const QKeyEvent& event) const
{
    QList<QAction*> found;
    const QKeyCombination pressed = event.keyCombination();
    for (const QPointer<QAction>& action : actions_) {
        if (!action)
            continue;
        for (const QKeySequence& shortcut : action->shortcuts()) {
            if (fires(shortcut, pressed)) {
                found.append(action);
                break;
            }
        }
    }
    return found;
}

bool ShortcutValidation::eventFilter(QObject* watched, QEvent* event)
{
    // Qt asks the focus first and goes up its parents while nobody takes the
    // key: the question reaches the window only when the focus does not take
    // the key itself (a text field's Ctrl+Z, an editor page's Ctrl+C). Then
    // there is a shortcut to decide; before, deciding could ask that focus
    // slow questions for nothing.
    if (event->type() != QEvent::ShortcutOverride || !watched->isWidgetType()
        || !static_cast<QWidget*>(watched)->isWindow())
        return QObject::eventFilter(watched, event);
    actions_.removeAll(nullptr);
    for (QAction* action : actionsFor(*static_cast<QKeyEvent*>(event)))
        action->setEnabled(validate_(action));
    return false;
}

} // namespace vardun

#include "moc_ShortcutValidation.cpp"
