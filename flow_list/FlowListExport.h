#pragma once

// Saving the flows a command acts on as CSV or HAR, through a save panel on
// the flow table's window; failures are shown through the alert presenter
// given, which outlives the panel. Main thread only.

#include "core/flows/HAR.h"
#include "hosting/SessionExportOptions.h"

#include <QObject>
#include <QString>
#include <QWidget>

#include <exception>
#include <memory>
#include <vector>

namespace vardun {

class AlertPresenter;
class Flow;

// The HAR panel's choices, made afresh for every export. Setting the value
// already held notifies nothing.
class FlowListHARExportOptionsViewModel final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    bool skipsLargeBodies() const { return skipsLargeBodies_; }
    // Kilobytes of 1024 bytes.
    qint64 maximumBodySizeKB() const { return maximumBodySizeKB_; }
    void setSkipsLargeBodies(bool skips);
    void setMaximumBodySizeKB(qint64 size);

    // No limit while not skipping; else the size in bytes (0 for 0 or less,
    // the largest 64-bit number when the product does not fit).
    HARExportOptions exportOptions() const;

signals:
    void changed();

private:
    bool skipsLargeBodies_ = false;
    qint64 maximumBodySizeKB_ = 512;
};

// The HAR panel's accessory: "Skip bodies larger than", the size in "KB".
// Keeps its view model as long as it lives (the panel owns the view).
class FlowListHARExportOptionsView final : public QWidget {
    Q_OBJECT

public:
    explicit FlowListHARExportOptionsView(std::shared_ptr<FlowListHARExportOptionsViewModel> viewModel,
                                          QWidget* parent = nullptr);

    SkipLargeBodiesRow* row() const { return row_; }

private:
    std::shared_ptr<FlowListHARExportOptionsViewModel> viewModel_;
    SkipLargeBodiesRow* row_;
};

// Shows the save panel ("Requests.csv") as a sheet on `window` and writes
// the engine's CSV of `flows` to the chosen file, replacing it atomically.
// Returns at once.
void saveFlowsAsCSV(AlertPresenter& alerts, std::vector<std::shared_ptr<Flow>> flows, QWidget* window);
// Shows the save panel ("Requests.har", HAR files) with the options as its
// accessory as a sheet on `window`, and has the engine write the HAR file
// of `flows` with the options as they are when the panel closes. Returns at
// once.
void exportFlowsAsHAR(AlertPresenter& alerts, std::vector<std::shared_ptr<Flow>> flows, QWidget* window);

// "Unable to save CSV" / "Unable to export HAR" with the path, an empty line
// and the error's description, as a sheet on `window`.
void showCSVSaveFailure(AlertPresenter& alerts, const std::exception_ptr& error, const QString& path, QWidget* window);
void showHARExportFailure(AlertPresenter& alerts, const std::exception_ptr& error, const QString& path,
                          QWidget* window);

} // namespace vardun
