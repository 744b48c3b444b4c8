#pragma once

// Views that look different in the main window and in other windows
// follow their window's main state themselves.
//
// Qt has one active window where the original toolkit told the main window
// from the key one; a view is "in the main window" when its window has the
// active look (hasActiveAppearance: it, or a window it owns, is active). A
// view is in a window once its top-level widget has a native window (it was
// shown); a widget that was never shown, or has no parent and was never
// shown, is in none.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace vardun {

bool isInWindow(const QWidget& view);
bool isInMainWindow(const QWidget& view);

// Calls `changed` whenever the view's main state may have changed: each time
// the active window changes and the view's answer of isInMainWindow() flips
// (changes of other windows leave it alone), and each time the view is
// reparented or shown (a move to a window applies the look at once). A child
// of the view; deleting it stops it. Main thread only.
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
