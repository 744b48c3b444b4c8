#pragma once

#include "foundation/utils/Cancellable.h"
#include "settings/model/SystemProxyOverride.h"

#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QGridLayout;
class QKeySequenceEdit;
class QLabel;
class QPushButton;

namespace vardun {

class AlertPresenter;
class AppUpdateSettings;
class GlobalShortcut;

// The General pane: the system proxy on launch (with the offer to change it
// now), the tray icon, how sessions open, the shortcut that brings
// Vardun to the front, the helper tool's row and the update controls.
class GeneralPane : public QWidget {
    Q_OBJECT
public:
    // Asks the user to confirm a system proxy change; true: go ahead.
    using Confirm = std::function<bool(QWidget* pane, const SystemProxyConfirmation&)>;
    // Shows a failed system proxy change: the system proxy's alert, through
    // the pane's presenter, by default.
    using ShowError = std::function<void(QWidget* pane, const std::exception_ptr& error)>;

    // `updates` and `alerts` outlive the pane.
    GeneralPane(AppUpdateSettings& updates, std::shared_ptr<SystemProxyActions> systemProxy, AlertPresenter& alerts,
                QWidget* parent = nullptr);

    // Puts the helper tool's row in its slot (the pane owns it then).
    void setHelperToolSection(QWidget* section);
    // Follows what stops the show/hide shortcut working: where the desktop
    // has no global shortcuts the recorder is off and says why; a
    // combination refused has a note beside the recorder until one is held.
    void setGlobalShortcut(GlobalShortcut* shortcut);
    // An empty `showError` keeps the system proxy's alert.
    void setPromptsForTesting(Confirm confirm, ShowError showError);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void overrideToggled(bool on);
    void showShortcutNote(const QString& text);
    ShowError showSystemProxyErrorAlert();

    AppUpdateSettings& updates_;
    AlertPresenter& alerts_;
    std::shared_ptr<SystemProxyActions> systemProxy_;
    QGridLayout* grid_ = nullptr;
    QWidget* helperSlot_ = nullptr;
    QKeySequenceEdit* shortcutRecorder_ = nullptr;
    QLabel* shortcutNote_ = nullptr;
    // What the global shortcut's state says (empty: nothing).
    QString shortcutStateNote_;
    GlobalShortcut* globalShortcut_ = nullptr;
    AnyCancellable globalShortcutState_;
    QPushButton* checkNow_ = nullptr;
    QCheckBox* automaticChecks_ = nullptr;
    Confirm confirm_;
    ShowError showError_;
    AnyCancellable updateState_;
};

} // namespace vardun
