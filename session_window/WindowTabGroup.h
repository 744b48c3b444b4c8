#pragma once

#include <QList>

#include <functional>
#include <QPointer>
#include <QWidget>

class QTabWidget;

namespace vardun {

// Windows shown as the tabs of one top-level host window. A group exists
// only while it holds two or more windows: when one is left, it becomes a
// window of its own again where the host was. A window in a group keeps its
// identity (its widget, controller and close handling); only its top level
// changes.
class WindowTabGroup final : public QWidget {
    Q_OBJECT

public:
    // The group `window` is a tab of, or null.
    static WindowTabGroup* of(const QWidget* window);
    // The window a user sees for `window`: the selected window of its group,
    // else the window itself.
    static QWidget* selectedWindowOf(QWidget* window);
    // Adds `window` as a tab right after `target`'s tab and selects it;
    // `target` becomes a tab first when it is a window of its own.
    static void addTabbedWindow(QWidget* target, QWidget* window);
    // The top-level widget that shows `window` (its group's host, or itself).
    static QWidget* hostOf(QWidget* window);
    // Takes a closing window out of its group at once (no empty tab stays
    // behind while it is deleted); nothing when it is in none.
    static void windowWillClose(QWidget* window);

    // Makes the menu bar of a new host; none by default.
    static std::function<QWidget*(QWidget* host)>& menuBarFactory();

    QWidget* selectedWindow() const;
    QList<QWidget*> windows() const;
    void selectWindow(QWidget* window);
    // A small view shown at the start of the window's tab (the group holds
    // it while shown; null removes it, leaving it hidden and parentless).
    void setTabAccessory(QWidget* window, QWidget* accessory);
    QWidget* tabAccessory(QWidget* window) const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WindowTabGroup(QWidget* first);
    void insertWindow(int index, QWidget* window);
    // Takes the window's tab away; false when it has none here.
    bool detach(QWidget* window);
    // Takes the window out as a window of its own where the host is.
    void removeWindow(QWidget* window);
    void dissolveIfAlone();
    void updateTitle();
    // The session windows' tab dots follow the selection and the tabs.
    void refreshActiveSessionIndicators();

    QTabWidget* tabs_; // Owned by this widget.
};

} // namespace vardun
