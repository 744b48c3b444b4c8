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

// Takes the deferred deletions that come due while a hold exists.
class DeletionKeeper final : public QObject {
public:
    QList<QPointer<QObject>> kept;
    std::vector<const std::function<void()>*> listeners;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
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

bool DeferredDeletionHold::noteClosedWindow(const QWidget& widget)
{
    QWidget* window = widget.window();
    if (window->isVisible() || !keepsDeletions())
        return false;
    // Remembered on the window: the waits its callers start once this one
    // ended, with the deletions no longer kept, end at once too.
    window->setProperty(kClosedUnderWaitProperty, true);
    return true;
}

bool DeferredDeletionHold::isWindowClosing(const QWidget& widget)
{
    QWidget* window = widget.window();
    if (!window->property(kClosedUnderWaitProperty).toBool())
        return false;
    if (!window->isVisible())
        return true;
    window->setProperty(kClosedUnderWaitProperty, QVariant());
    return false;
}

} // namespace vardun
