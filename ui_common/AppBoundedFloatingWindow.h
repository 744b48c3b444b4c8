#pragma once

// A window that floats above the application's other windows while the
// application is active, without floating above other applications when it
// is not, and that follows an owner window: it hides when the owner closes,
// is hidden or minimised, and comes back when the owner returns.
//
// While the application is inactive the window is a transient child of its
// owner (kept above the owner alone); while it is active it is detached and
// stays on top. Make it without a parent widget: Qt would tie it to the
// parent's window for good.

#include <QPointer>
#include <QWidget>

namespace vardun {

class AppBoundedFloatingWindow : public QWidget {
    Q_OBJECT

public:
    explicit AppBoundedFloatingWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::Tool);
    ~AppBoundedFloatingWindow() override;

    // Held weakly; a new owner replaces every subscription to the old one.
    QWidget* ownerWindow() const { return ownerWindow_; }
    void setOwnerWindow(QWidget* owner);

    // Stays on top of every window (the floating level).
    bool isFloating() const { return windowFlags().testFlag(Qt::WindowStaysOnTopHint); }
    // A transient child of the owner's window.
    bool isAttachedToOwner() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setupStateChangeNotifications();
    void applicationStateChanged(Qt::ApplicationState state);
    void ownerWentAway();
    void ownerCameBack();
    void setFloating(bool floating);
    void attachToOwner(bool attach);

    QPointer<QWidget> ownerWindow_;
    QMetaObject::Connection applicationConnection_;
    bool wasHidden_ = false; // This window hid itself because its owner went away.
};

} // namespace vardun
