#pragma once

// Views that look different in the main window and in other windows
// follow their window's main state themselves.
//
// A view is "in the main window" when its window has the active look
// (hasActiveAppearance: it, or a dialog or tool window it owns, is the
// active window), so a window keeps its look while its own panel or sheet
// is in front. A view is in a window once its top-level widget has a
// native window (it was shown); a widget that was never shown, or has no
// parent and was never shown, is in none.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace vardun {

bool isInWindow(const QWidget& view);
bool isInMainWindow(const QWidget& view);
// The view draws as in the main window: it is in the main window, or in no
// window yet. Every "window is main" look asks this, and follows it with a
// MainWindowStateObserver.
bool looksAsInMainWindow(const QWidget& view);

// Calls `changed` whenever the view's main state may have changed: each time
// the active window changes (the focus window, or the view's own window
// told of its activation) while the view is visible and the view's answer of
// isInMainWindow() flips (changes of other windows leave it alone), and each
// time the view is shown (a move to a window applies the look as it shows).
// A child of the view; deleting it stops it. Main thread only.
class MainWindowStateObserver final : public QObject {
public:
    MainWindowStateObserver(QWidget& view, std::function<void()> changed);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void activeWindowChanged();

    QPointer<QWidget> view_;
    std::function<void()> changed_;
    bool wasMain_ = false;
};

} // namespace vardun
