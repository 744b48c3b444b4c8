#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <map>

class QActionGroup;
class QVBoxLayout;
class QToolBar;

namespace vardun {

// Where a window of `size` kept at `stored` goes now: moved within the
// screen it was mostly on (the first when it is on none any more), so a
// screen unplugged since never leaves it out of reach.
QPoint clampedWindowPosition(QPoint stored, QSize size, const QList<QRect>& availableScreens);

// The settings window: a toolbar of panes above the selected pane. The
// window takes the selected pane's size and title; its frame is kept
// across runs.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    explicit SettingsWindow(QWidget* parent = nullptr);

    // Panes in toolbar order; the window owns them.
    void addPane(const QString& identifier, const QString& title, const QString& iconName, QWidget* pane);
    void selectPane(const QString& identifier);
    QString selectedPane() const { return selected_; }
    QWidget* pane(const QString& identifier) const;
    // Replaces a pane's content (a slot filled later).
    void replacePane(const QString& identifier, QWidget* pane);

    void restoreFrame();

protected:
    void closeEvent(QCloseEvent* event) override;
    // The frame is written when the window goes away, not on every move.
    void hideEvent(QHideEvent* event) override;

private:
    void saveFrame();

    QToolBar* toolbar_ = nullptr;
    QActionGroup* actions_ = nullptr;
    QVBoxLayout* panesLayout_ = nullptr;
    std::map<QString, QWidget*> panes_;
    std::map<QString, QString> titles_;
    QString selected_;
};

} // namespace vardun
