#pragma once

// The status panel of a session window: a small frameless panel that drops
// down 8 px under an anchor (the status toolbar button), stays above its
// window, and closes by itself on Escape (which it takes), on a click
// outside it and its anchor, when focus moves to an unrelated window, and
// when the application is deactivated.

#include "status_panel/StatusPanelViewModel.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QWindow;

namespace vardun {

class AlertPresenter;
class StatusPanelView;

class StatusPanelWindow final : public QWidget {
    Q_OBJECT

public:
    // Both outlive the panel.
    StatusPanelWindow(StatusPanelViewModel& viewModel, AlertPresenter& alerts, QWidget* parent = nullptr);
    ~StatusPanelWindow() override;

    // Places the panel under `anchor` and shows it (again, if shown). Does
    // nothing when the anchor's window is not shown.
    void showRelativeTo(QWidget* anchor);
    StatusPanelView& panelView() { return *view_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void installEventMonitors();
    void removeEventMonitors();
    // Whether a press at this global point, in this window, keeps the panel.
    bool keepsPanelOpen(QWindow* window, const QPoint& globalPosition) const;
    bool belongsToPanel(QWindow* window) const;
    void focusWindowChanged();

    StatusPanelView* view_;
    QPointer<QWidget> ownerWindow_;
    QPointer<QWidget> anchorView_;
    bool monitoring_ = false;
    QMetaObject::Connection focusConnection_;
    QMetaObject::Connection stateConnection_;
};

// Owns a session window's panel and its model, made the first time the
// window needs them. Errors of the rules row's load and switch are shown
// as alerts through `alerts`, which outlives the controller.
//
// The panel is a tool window of `owner` (the session window), so that Qt
// gives the keys it does not take (the menus' commands) to the window it
// belongs to; it goes with the owner when that goes first.
class StatusPanelController final {
public:
    explicit StatusPanelController(AlertPresenter& alerts,
                                   StatusPanelServices services = StatusPanelServices::application(),
                                   QWidget* owner = nullptr);
    ~StatusPanelController();

    StatusPanelViewModel& viewModel() { return *viewModel_; }
    // While its owner lives.
    StatusPanelWindow& panel() { return *panel_; }

    // The status button's action: closes a shown panel, else reads every
    // row's state afresh and shows the panel under `anchor`.
    void toggle(QWidget* anchor);

private:
    std::unique_ptr<StatusPanelViewModel> viewModel_;
    QPointer<StatusPanelWindow> panel_; // Owned here, or by the owner window.
};

} // namespace vardun
