#pragma once

#include "launch_menu/model/LaunchPrompts.h"

#include <QDialog>
#include <QIcon>

class QLineEdit;
class QMessageBox;
class QListWidget;
class QPushButton;

namespace vardun {

// The icon of an application's Icon= value: a file, else the theme's; null
// when neither has it. Vardun's own name gives the application's icon.
QIcon launchIcon(const QString& icon);

// The message box of an alert, not yet shown; its buttons in order.
QMessageBox* makeLaunchAlertBox(const LaunchAlert& alert, QWidget* parent = nullptr);

// Chooses one application of the desktop entries: a filter field over the
// list of names with their icons, "Open" and "Cancel".
class ApplicationChooserDialog final : public QDialog {
    Q_OBJECT

public:
    ApplicationChooserDialog(const std::vector<LaunchableApplication>& applications, QWidget* parent = nullptr);

    std::optional<LaunchableApplication> selectedApplication() const;
    QLineEdit* filterField() const { return filter_; }
    QListWidget* list() const { return list_; }

private:
    void applyFilter(const QString& text);
    void updateOpenButton();

    std::vector<LaunchableApplication> applications_;
    QLineEdit* filter_ = nullptr;
    QListWidget* list_ = nullptr;
    QPushButton* open_ = nullptr;
};

// The launch commands' alerts as message boxes, the chooser as a sheet on
// the key window (or application-modal without one), the desktop's beep.
class LaunchDialogs final : public LaunchPrompts {
public:
    LaunchAlertAnswer runModal(const LaunchAlert& alert) override;
    void beep() override;
    void chooseApplication(const std::vector<LaunchableApplication>& applications,
                           std::function<void(std::optional<LaunchableApplication>)> completion) override;
};

} // namespace vardun
