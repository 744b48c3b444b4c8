#include "flow_list/FlowListExport.h"

#include "core/flows/Flow.h"
#include "foundation/utils/FileManagerExtensions.h"
#include "foundation/widgets/FilePanel.h"
#include "foundation/widgets/ErrorAlert.h"

#include <QHBoxLayout>

namespace vardun {

namespace {

void showFailure(AlertPresenter& alerts, const QString& message, const std::exception_ptr& error, const QString& path,
                 QWidget* window)
{
    alerts.beginSheet(makeFileWriteFailureAlert(message, path, error), window, [](AlertResult) {});
}

} // namespace

void FlowListHARExportOptionsViewModel::setSkipsLargeBodies(bool skips)
{
    if (skips == skipsLargeBodies_)
        return;
    skipsLargeBodies_ = skips;
    emit changed();
}

void FlowListHARExportOptionsViewModel::setMaximumBodySizeKB(qint64 size)
{
    if (size == maximumBodySizeKB_)
        return;
    maximumBodySizeKB_ = size;
    emit changed();
}

HARExportOptions FlowListHARExportOptionsViewModel::exportOptions() const
{
    return {bodyLimitBytes(skipsLargeBodies_, maximumBodySizeKB_, 1024)};
}

FlowListHARExportOptionsView::FlowListHARExportOptionsView(std::shared_ptr<FlowListHARExportOptionsViewModel> viewModel,
                                                           QWidget* parent)
    : QWidget(parent), viewModel_(std::move(viewModel)), row_(new SkipLargeBodiesRow(QStringLiteral("KB"), this))
{
    // The row keeps its own size, centred in the width the panel offers.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addStretch();
    layout->addWidget(row_, 0, Qt::AlignVCenter);
    layout->addStretch();

    const auto show = [this] { row_->showValues(viewModel_->skipsLargeBodies(), viewModel_->maximumBodySizeKB()); };
    show();
    connect(viewModel_.get(), &FlowListHARExportOptionsViewModel::changed, this, show);
    connect(row_, &SkipLargeBodiesRow::skipToggled, this, [this](bool on) { viewModel_->setSkipsLargeBodies(on); });
    connect(row_, &SkipLargeBodiesRow::sizeEdited, this,
            [this](qint64 size) { viewModel_->setMaximumBodySizeKB(size); });
}

void saveFlowsAsCSV(AlertPresenter& alerts, std::vector<std::shared_ptr<Flow>> flows, QWidget* window)
{
    beginSaving(
        window, FilePanelOptions::saving(QStringLiteral("Requests.csv")),
        [flows = std::move(flows)](const QString& path) { writeFileAtomically(path, Flow::exportCSV(flows).toUtf8()); },
        [&alerts](const std::exception_ptr& error, const QString& path, QWidget* window) {
            showCSVSaveFailure(alerts, error, path, window);
        });
}

void exportFlowsAsHAR(AlertPresenter& alerts, std::vector<std::shared_ptr<Flow>> flows, QWidget* window)
{
    auto viewModel = std::make_shared<FlowListHARExportOptionsViewModel>();
    FilePanelOptions panel = FilePanelOptions::saving(QStringLiteral("Requests.har"));
    panel.nameFilter = QStringLiteral("HAR File (*.har)");
    panel.defaultSuffix = QStringLiteral("har");
    panel.accessory = new FlowListHARExportOptionsView(viewModel);
    // The options as the panel leaves them; the engine writes beside the
    // file and renames it into place.
    beginSaving(
        window, panel,
        [flows = std::move(flows), viewModel](const QString& path) {
            HAR::exportFile(path, flows, viewModel->exportOptions());
        },
        [&alerts](const std::exception_ptr& error, const QString& path, QWidget* window) {
            showHARExportFailure(alerts, error, path, window);
        });
}

void showCSVSaveFailure(AlertPresenter& alerts, const std::exception_ptr& error, const QString& path, QWidget* window)
{
    showFailure(alerts, QStringLiteral("Unable to save CSV"), error, path, window);
}

void showHARExportFailure(AlertPresenter& alerts, const std::exception_ptr& error, const QString& path, QWidget* window)
{
    showFailure(alerts, QStringLiteral("Unable to export HAR"), error, path, window);
}

} // namespace vardun

#include "moc_FlowListExport.cpp"
