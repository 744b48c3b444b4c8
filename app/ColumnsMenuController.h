#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QMenu;
class QWidget;

namespace vardun {

// Fills the main menu's Columns submenu, each time it is about to open,
// from the flow list of the session window in front.
class ColumnsMenuController final : public QObject {
    Q_OBJECT

public:
    explicit ColumnsMenuController(QMenu* columnsMenu);

    void menuNeedsUpdate(QMenu* menu);

    // The key window and the main (front-most document) window; tests
    // replace them.
    std::function<QWidget*()> keyWindow;
    std::function<QWidget*()> mainWindow;

private:
    QPointer<QMenu> columnsMenu_;
};

} // namespace vardun
