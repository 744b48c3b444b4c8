#pragma once

#include <QObject>

class QAction;
class QMenu;

namespace vardun {

class LaunchMenuController;

// The launch commands in a menu: "Open Application with Proxy…", "Open
// Google Chrome with Proxy…" (or Chromium, the browser it starts) and the
// terminal submenu, enabled by the controller each time the menu opens; the
// submenu is made anew each time it opens.
class LaunchMenu final : public QObject {
    Q_OBJECT

public:
    // Adds the items to `menu` before `before` (null: at its end).
    LaunchMenu(QMenu* menu, QAction* before, LaunchMenuController& controller);

    QAction* openApplicationAction() const { return openApplication_; }
    QAction* openGoogleChromeAction() const { return openGoogleChrome_; }
    QMenu* terminalMenu() const { return terminalMenu_; }

    void validate();
    void rebuildTerminalMenu();

private:
    LaunchMenuController& controller_;
    QAction* openApplication_ = nullptr;
    QAction* openGoogleChrome_ = nullptr;
    QMenu* terminalMenu_ = nullptr; // Owned by the menu.
};

} // namespace vardun
