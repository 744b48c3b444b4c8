#pragma once

#include <QWidget>

#include <map>

class QActionGroup;
class QVBoxLayout;
class QToolBar;

namespace vardun {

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
    void moveEvent(QMoveEvent* event) override;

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
