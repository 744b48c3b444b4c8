#include "foundation/widgets/DeferredDeletionHold.h"

#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <utility>
#include <vector>

namespace vardun {

namespace {

constexpr const char* kClosedUnderWaitProperty = "vardunClosedUnderWait";
// Set on a widget once it has its ShownAgain filter.
constexpr const char* kWatchedForShowProperty = "vardunWatchedForShow";

// Takes a closed widget's mark away once it shows again (a window that only
// hides on close, opened anew): its pages answer again.
class ShownAgain final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            watched->setProperty(kClosedUnderWaitProperty, QVariant());
        return false;
    }
};

// Takes the deferred deletions that come due while a hold exists, and marks
// the widgets whose close is accepted meanwhile.
class DeletionKeeper final : public QObject {
public:
    QList<QPointer<QObject>> kept;
    std::vector<const std::function<void()>*> listeners;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Close && watched->isWidgetType())
            return deliverClose(static_cast<QWidget*>(watched), event);
        if (event->type() != QEvent::DeferredDelete)
            return false;
        if (!kept.contains(watched))
            kept.append(watched);
        for (const std::function<void()>* listener : std::vector(listeners)) {
            if (std::find(listeners.begin(), listeners.end(), listener) != listeners.end())
                (*listener)();
        }
        return true;
    }

private:
    // Whether a close was accepted is known only once the widget (and the
    // filters after this one) had the event: it is delivered from here,
    // and the widget's close goes on as Qt's own delivery would have.
    bool deliverClose(QWidget* widget, QEvent* event)
    {
        if (delivering_.contains(event))
            return false;
        delivering_.append(event);
        const QPointer<QWidget> target(widget);
        QCoreApplication::instance()->notify(widget, event);
        delivering_.removeOne(event);
        if (target && event->isAccepted()) {
            target->setProperty(kClosedUnderWaitProperty, true);
            if (!target->property(kWatchedForShowProperty).toBool()) {
                target->setProperty(kWatchedForShowProperty, true);
                target->installEventFilter(new ShownAgain(target));
            }
        }
        return true;
    }

    QList<QEvent*> delivering_;
};

DeletionKeeper*& keeper()
{
    static DeletionKeeper* installed = nullptr;
    return installed;
}

int& depth()
{
    static int holds = 0;
    return holds;
}

} // namespace

DeferredDeletionHold::DeferredDeletionHold(std::function<void()> deletionKept) : deletionKept_(std::move(deletionKept))
{
    if (depth()++ == 0 && QCoreApplication::instance()) {
        keeper() = new DeletionKeeper;
        QCoreApplication::instance()->installEventFilter(keeper());
    }
    if (keeper() && deletionKept_)
        keeper()->listeners.push_back(&deletionKept_);
}

DeferredDeletionHold::~DeferredDeletionHold()
{
    if (keeper())
        std::erase(keeper()->listeners, &deletionKept_);
    if (--depth() > 0 || !keeper())
        return;
    DeletionKeeper* done = std::exchange(keeper(), nullptr);
    const QList<QPointer<QObject>> kept = std::move(done->kept);
    delete done;
    // Posted from here, each deletion waits until the loop the waits ran
    // under is back: the frames above them are gone by then.
    for (const QPointer<QObject>& object : kept) {
        if (object)
            QCoreApplication::postEvent(object, new QDeferredDeleteEvent);
    }
}

bool DeferredDeletionHold::keepsDeletions()
{
    return keeper() && !keeper()->kept.isEmpty();
}

namespace {

// `widget` or the nearest of its parents whose close was accepted under a
// hold (a tab's window inside its group's host, the host itself), or null.
QWidget* closedUnderWait(const QWidget& widget)
{
    for (QWidget* at = const_cast<QWidget*>(&widget); at; at = at->parentWidget()) {
        if (at->property(kClosedUnderWaitProperty).toBool())
            return at;
    }
    return nullptr;
}

} // namespace

bool DeferredDeletionHold::noteClosedWindow(const QWidget& widget)
{
    return isWindowClosing(widget);
}

bool DeferredDeletionHold::isWindowClosing(const QWidget& widget)
{
    QWidget* closed = closedUnderWait(widget);
    if (!closed)
        return false;
    if (closed->isVisible()) {
        closed->setProperty(kClosedUnderWaitProperty, QVariant());
        return false;
    }
    return true;
}

} // namespace vardun
