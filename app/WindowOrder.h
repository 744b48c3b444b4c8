#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace vardun {

// The application's top-level windows from front to back, as far as the
// application can know it: the last one activated or shown first. (Qt gives
// no stacking order of its own.)
class WindowOrder final : public QObject {
    Q_OBJECT

public:
    static WindowOrder& shared();

    // Visible top-level windows, front first.
    QList<QWidget*> orderedWindows() const;
    // The front-most document window (no dialog, tool window or popup).
    QWidget* mainWindow() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowOrder();
    void bringToFront(QWidget* window);

    QList<QPointer<QWidget>> order_;
};

} // namespace vardun
