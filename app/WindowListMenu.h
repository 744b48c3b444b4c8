#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QAction;
class QActionGroup;
class QMenu;
class QWidget;

namespace vardun {

// The open windows at the end of the Window menu, made anew each time it is
// about to open: every titled document window, each tab of a tabbed session
// window on its own, in the order they first showed (as a window or as a
// tab, whatever window shows them now); the one in front is checked.
// Picking one brings it to the front (and selects its tab). Panels,
// pop-ups and dialogs are not listed.
class WindowListMenu final : public QObject {
    Q_OBJECT

public:
    // The menu's own items stay above the list.
    explicit WindowListMenu(QMenu* menu);

    void menuNeedsUpdate();
    // The windows listed, in their order.
    QList<QWidget*> listedWindows() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QMenu> menu_;
    QList<QAction*> listItems_; // Owned by the menu.
    QActionGroup* checkGroup_;
    // Windows of their own and tabs, in the order they first showed.
    QList<QPointer<QWidget>> shownOrder_;
};

} // namespace vardun
