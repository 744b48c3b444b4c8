#include "ui_common/WindowFrameAutosave.h"

#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QTimer>

namespace vardun {

namespace {

// A drag moves the window on every mouse move; the preferences file is
// rewritten on every write, so the frame is saved once the moving stops.
constexpr int kSaveDelayMilliseconds = 300;
// The window's autosave (a child of the window).
constexpr const char* kAutosaveProperty = "vardunWindowFrameAutosave";

QHash<QString, QPointer<QWidget>>& holders()
{
    static QHash<QString, QPointer<QWidget>> holders;
    return holders;
}

class WindowFrameAutosave final : public QObject {
public:
    explicit WindowFrameAutosave(QWidget& window) : QObject(&window), window_(&window)
    {
        saveTimer_.setSingleShot(true);
        saveTimer_.setInterval(kSaveDelayMilliseconds);
        connect(&saveTimer_, &QTimer::timeout, this, &WindowFrameAutosave::save);
        window.installEventFilter(this);
        // Guarded: the window outlives its children while it is destroyed.
        window.setProperty(kAutosaveProperty, QVariant::fromValue(QPointer<QObject>(this)));
        watchTopLevel();
        // A quit ends the event loop before a delayed save is due, and a
        // tab then goes with its window of tabs unhidden: what a shown
        // window has as the application quits is what the next start gets.
        // (A hidden one saved as it hid; one never shown has nothing to keep.)
        if (QCoreApplication* application = QCoreApplication::instance()) {
            connect(application, &QCoreApplication::aboutToQuit, this, [this] {
                if (topLevel_ && topLevel_->isVisible())
                    save();
            });
        }
    }

    const QString& name() const { return name_; }

    bool setName(const QString& name)
    {
        if (name == name_)
            return true;
        if (!name.isEmpty()) {
            const QPointer<QWidget> holder = holders().value(name);
            if (holder && holder != window_)
                return false;
        }
        if (!name_.isEmpty()) {
            save();
            holders().remove(name_);
        }
        name_ = name;
        if (name_.isEmpty())
            return true;
        holders().insert(name_, window_);
        restoreWindowFrame(*window_, name_);
        return true;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The event type first: a window being destroyed still sends events.
        const auto type = event->type();
        if (type == QEvent::ParentChange && watched == window_)
            watchTopLevel();
        else if ((type == QEvent::Move || type == QEvent::Resize) && watched == topLevel_)
            saveTimer_.start();
        else if (type == QEvent::Hide && watched == topLevel_)
            save();
        return false;
    }

private:
    // Joining or leaving a tab host changes whose frame is the window's.
    void watchTopLevel()
    {
        if (topLevel_ && topLevel_ != window_)
            topLevel_->removeEventFilter(this);
        topLevel_ = window_->window();
        if (topLevel_ != window_)
            topLevel_->installEventFilter(this);
    }

    void save()
    {
        saveTimer_.stop();
        if (name_.isEmpty() || !window_ || !topLevel_ || !topLevel_->isWindow())
            return;
        platform::UserDefaults::standard().set(windowFrameDefaultsKey(name_),
                                               QString::fromLatin1(topLevel_->saveGeometry().toBase64()));
    }

    QPointer<QWidget> window_;
    QPointer<QWidget> topLevel_;
    QString name_;
    QTimer saveTimer_;
};

WindowFrameAutosave* autosaveOf(const QWidget& window)
{
    return static_cast<WindowFrameAutosave*>(window.property(kAutosaveProperty).value<QPointer<QObject>>().data());
}

} // namespace

QString windowFrameDefaultsKey(const QString& name)
{
    return QStringLiteral("Window Frame ") + name;
}

bool restoreWindowFrame(QWidget& window, const QString& name)
{
    const std::optional<QVariant> stored = platform::UserDefaults::standard().object(windowFrameDefaultsKey(name));
    return stored && stored->typeId() == QMetaType::QString
           && window.restoreGeometry(QByteArray::fromBase64(stored->toString().toLatin1()));
}

bool setWindowFrameAutosaveName(QWidget& window, const QString& name)
{
    WindowFrameAutosave* autosave = autosaveOf(window);
    if (!autosave) {
        if (name.isEmpty())
            return true;
        autosave = new WindowFrameAutosave(window);
    }
    return autosave->setName(name);
}

QString windowFrameAutosaveName(const QWidget& window)
{
    const WindowFrameAutosave* autosave = autosaveOf(window);
    return autosave ? autosave->name() : QString();
}

} // namespace vardun
