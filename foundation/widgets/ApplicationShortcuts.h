#pragma once

// Qt fires an action's key only in a window that holds the action, and the
// application's menu bar is what holds the main menu's: a window without
// one (Settings, Get Ready, a filter editor) would not hear Quit or Close
// Window. ApplicationShortcuts hands the actions it is given to every window
// of the application as the window shows: plain windows, and dialogs that
// leave the other windows usable. Tool windows and popups are left out (Qt
// gives their keys to the window they belong to), and so are modal windows,
// whose keys are their own.

#include <QList>
#include <QObject>
#include <QPointer>

class QAction;
class QWidget;

namespace vardun {

class ApplicationShortcuts final : public QObject {
    Q_OBJECT

public:
    // Windows shown already take the actions at once, later ones as they
    // show, until this is destroyed; an action leaves the windows when it is
    // destroyed. Main thread only.
    explicit ApplicationShortcuts(const QList<QAction*>& actions, QObject* parent = nullptr);
    ~ApplicationShortcuts() override;

    static bool takesApplicationActions(const QWidget& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void offerTo(QWidget& window);

    QList<QPointer<QAction>> actions_;
    QList<QPointer<QWidget>> given_;
};

} // namespace vardun
