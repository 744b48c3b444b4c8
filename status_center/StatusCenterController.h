#pragma once

// A "Get Ready" window (the application's services hold the application's
// one): built at its first showing and kept (closing only hides it). Each
// time it comes to the front the four statuses are read again; after it was
// closed, the rules are checked again too.

#include "status_center/StatusDetailsViews.h"
#include "status_center/model/StatusCenterViewModel.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QFrame;
class QLabel;
class QToolButton;
class QWidget;

namespace vardun {

class StatusCenterView;

class StatusCenterController final : public QObject {
    Q_OBJECT

public:
    // `alerts` shows the details' failures and outlives the controller.
    StatusCenterController(AlertPresenter& alerts, StatusCenterServices services, StatusCenterActions actions,
                           QObject* parent = nullptr);
    ~StatusCenterController() override;

    // Shows the window, building it the first time, and brings it to the
    // front.
    void showWindow();

    StatusCenterViewModel& viewModel() { return *viewModel_; }
    // The window once built.
    QWidget* window() const { return window_.data(); }
    StatusCenterView* view() const { return view_; }
    QToolButton* optionsButton() const { return optionsButton_; }
    QFrame* optionsPopover() const { return optionsPopover_.data(); }

    // The options button's action: opens the options, or closes them when
    // they show.
    void showOptions();

    // What the window's activation and closing call (reachable for tests).
    void windowDidBecomeKey();
    void windowWillClose();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindow();

    AlertPresenter& alerts_;
    std::unique_ptr<StatusCenterViewModel> viewModel_;
    StatusCenterActions actions_;
    QPointer<QWidget> window_;
    StatusCenterView* view_ = nullptr;
    QLabel* title_ = nullptr;
    QToolButton* optionsButton_ = nullptr;
    QPointer<QFrame> optionsPopover_;
    bool shouldCheckRulesAfterReopening_ = false;
};

} // namespace vardun
