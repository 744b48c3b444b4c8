#pragma once

#include <QWidget>

#include <map>

class QActionGroup;
class QVBoxLayout;
class QToolBar;

namespace vardun {

// The settings window: a toolbar of panes above the selected pane. The
// window takes the selected pane's size and title; Escape closes it.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    explicit SettingsWindow(QWidget* parent = nullptr);

    // The name its frame is kept under (ui_common/WindowFrameAutosave).
    static constexpr const char* frameAutosaveName = "SettingsWindow";

    // Panes in toolbar order; the window owns them.
    void addPane(const QString& identifier, const QString& title, const QString& iconName, QWidget* pane);
    void selectPane(const QString& identifier);
    QString selectedPane() const { return selected_; }
    QWidget* pane(const QString& identifier) const;
    // Replaces a pane's content (a slot filled later).
    void replacePane(const QString& identifier, QWidget* pane);

    // Centred on its screen, or where it was left at the last run.
    void restoreFrame();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QToolBar* toolbar_ = nullptr;
    QActionGroup* actions_ = nullptr;
    QVBoxLayout* panesLayout_ = nullptr;
    std::map<QString, QWidget*> panes_;
    std::map<QString, QString> titles_;
    QString selected_;
};

} // namespace vardun
