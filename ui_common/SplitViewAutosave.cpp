#include "ui_common/SplitViewAutosave.h"

#include "platform/UserDefaults.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>

#include <numeric>

namespace vardun {

namespace {

class SplitViewAutosave final : public QObject {
public:
    explicit SplitViewAutosave(QSplitter& splitView) : QObject(&splitView), splitView_(&splitView)
    {
        splitView.installEventFilter(this);
        connect(&splitView, &QSplitter::splitterMoved, this, &SplitViewAutosave::moved);
    }

    const QString& name() const { return name_; }

    void setName(const QString& name)
    {
        name_ = name;
        restored_ = false;
        if (splitView_->count() > 0)
            restore();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The event type first: a split view being destroyed still sends
        // events, and reading the guarded pointer then is undefined.
        const auto type = event->type();
        if (type == QEvent::Show && watched == splitView_ && !restored_)
            restore();
        // After the handle has finished the move its release makes.
        if (type == QEvent::MouseButtonRelease && watched != splitView_)
            QTimer::singleShot(0, this, [this] { save(); });
        return false;
    }

private:
    void restore()
    {
        if (name_.isEmpty())
            return;
        restored_ = true;
        const std::optional<QVariant> stored = platform::UserDefaults::standard().object(name_);
        if (stored && stored->typeId() == QMetaType::QString)
            splitView_->restoreState(QByteArray::fromBase64(stored->toString().toLatin1()));
    }

    // A drag moves the divider on every mouse move; the preferences file is
    // rewritten on every write, so the position is saved once, when the
    // divider is let go.
    void moved()
    {
        isDirty_ = true;
        for (int i = 0; i < splitView_->count(); ++i)
            splitView_->handle(i)->installEventFilter(this);
    }

    void save()
    {
        if (name_.isEmpty() || !isDirty_ || !splitView_)
            return;
        isDirty_ = false;
        platform::UserDefaults::standard().set(name_, QString::fromLatin1(splitView_->saveState().toBase64()));
    }

    QPointer<QSplitter> splitView_;
    QString name_;
    bool restored_ = false;
    bool isDirty_ = false;
};

SplitViewAutosave* autosaveOf(const QSplitter& splitView)
{
    for (QObject* child : splitView.children())
        if (auto* autosave = dynamic_cast<SplitViewAutosave*>(child))
            return autosave;
    return nullptr;
}

} // namespace

void setSplitViewAutosaveName(QSplitter& splitView, const QString& name)
{
    SplitViewAutosave* autosave = autosaveOf(splitView);
    if (!autosave)
        autosave = new SplitViewAutosave(splitView);
    autosave->setName(name);
}

QString splitViewAutosaveName(const QSplitter& splitView)
{
    const SplitViewAutosave* autosave = autosaveOf(splitView);
    return autosave ? autosave->name() : QString();
}

bool isSubviewCollapsed(const QSplitter& splitView, const QWidget* pane)
{
    const int index = pane ? splitView.indexOf(const_cast<QWidget*>(pane)) : -1;
    if (index < 0)
        return false;
    if (pane->isHidden())
        return true;
    const QList<int> sizes = splitView.sizes();
    const bool laidOut = std::accumulate(sizes.begin(), sizes.end(), 0) > 0;
    return laidOut && sizes.value(index) == 0;
}

} // namespace vardun
