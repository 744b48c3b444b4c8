#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QPropertyAnimation;

namespace vardun {

// The screens the panel may go to, each as its available area (without
// panels and docks), in the order they are preferred.
struct SystemProxyHUDScreens {
    std::optional<QRect> keyWindowScreen;
    std::optional<QRect> mainWindowScreen;
    std::optional<QRect> primaryScreen;
    std::optional<QRect> mouseScreen;
    std::optional<QRect> firstScreen;

    // The application's: the active window's screen, the primary one, the
    // one under the pointer, the first.
    static SystemProxyHUDScreens current();
};

// Where the panel's top-left corner goes: centred across the chosen screen,
// its centre a fifth of the height above the bottom, kept inside the area
// (when it does not fit, its right and top edges stay inside). (0, 0)
// without any screen.
QPoint systemProxyHUDOrigin(const QSize& size, const SystemProxyHUDScreens& screens);

// The panel's content: the on or off image over its title, on a rounded
// translucent plate. It takes no focus and lets clicks through.
class SystemProxyHUDView final : public QWidget {
    Q_OBJECT

public:
    explicit SystemProxyHUDView(QWidget* parent = nullptr);
    void setSystemProxyEnabled(bool isEnabled);
    bool isSystemProxyEnabled() const { return isEnabled_; }
    QString title() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool isEnabled_ = false;
};

// Shows the panel for about a second after a change, over whatever the
// user is doing. One panel, made at the first presentation and kept until
// the application is about to quit (deleted then, while it stands); a
// presentation while it is up (or fading out) replaces its content at full
// opacity and restarts the second, so an older dismissal never hides a
// newer presentation. Main thread only.
class SystemProxyHUDPresenter final : public QObject {
    Q_OBJECT

public:
    static SystemProxyHUDPresenter& shared();
    SystemProxyHUDPresenter();
    ~SystemProxyHUDPresenter() override;

    void present(bool isEnabled);

    // None before the first presentation.
    SystemProxyHUDView* panel() const { return panel_; }
    quint64 presentationID() const { return presentationID_; }
    bool isDismissalPending() const { return dismissal_.isActive(); }
    bool isFadingOut() const;
    // What the pending dismissal does when its second is up, at once.
    void dismissNow();
    // Ends a running fade as if its time were up.
    void finishFade();

    // Where the panel may go; the application's screens by default.
    std::function<SystemProxyHUDScreens()> screens = SystemProxyHUDScreens::current;

private:
    void fadeOut(quint64 id);
    void releasePanel();

    QPointer<SystemProxyHUDView> panel_;
    QPropertyAnimation* fade_ = nullptr;
    QTimer dismissal_;
    quint64 presentationID_ = 0;
    quint64 dismissalID_ = 0;
    bool fadingOut_ = false;
};

// After the system proxy changed: "System Proxy On" or "System Proxy Off".
namespace SystemProxyHUD {
void show(bool isEnabled);
}

} // namespace vardun
