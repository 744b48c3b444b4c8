#include "info_bar/PayloadSizeSectionController.h"

#include "info_bar/SectionRefreshTimer.h"

#include "core/text/ByteSizeFormatter.h"
#include "core/flows/Flow.h"
#include "core/flows/Message.h"
#include "info_bar/OverviewStyle.h"
#include "foundation/widgets/Appearance.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

#include <cmath>

namespace vardun {

QString compressionRatioText(qint64 bytes, qint64 decompressedBytes)
{
    if (decompressedBytes <= 0)
        return {};
    const double ratio = static_cast<double>(bytes) / static_cast<double>(decompressedBytes);
    if (std::fabs(ratio - 1.0) < 1.4901161193847656e-8)
        return QStringLiteral("no size reduction");
    if (ratio < 1.0)
        return QString::asprintf("%.1f%% of original", ratio * 100.0);
    return QString::asprintf("%.1fx the original size", ratio);
}

std::optional<QString> transferredSizeTooltip(const SizeMetrics& metrics)
{
    if (metrics.bytes == 0)
        return std::nullopt;
    QString text = QLocale().toString(metrics.bytes) + QStringLiteral(" bytes");
    if (metrics.decompressedBytes && *metrics.decompressedBytes > 0 && metrics.compressionMethod) {
        text += QStringLiteral(" compressed (") + *metrics.compressionMethod + QStringLiteral(") - ")
                + compressionRatioText(metrics.bytes, *metrics.decompressedBytes);
    }
    return text;
}

std::optional<QString> uncompressedSizeTooltip(const SizeMetrics& metrics)
{
    if (!metrics.decompressedBytes || *metrics.decompressedBytes <= 0 || !metrics.compressionMethod)
        return std::nullopt;
    return QLocale().toString(*metrics.decompressedBytes) + QStringLiteral(" bytes uncompressed (")
           + *metrics.compressionMethod + QLatin1Char(')');
}

namespace {

SizeMetrics clamped(SizeMetrics metrics)
{
    metrics.bytes = std::max<qint64>(metrics.bytes, 0);
    if (metrics.decompressedBytes)
        metrics.decompressedBytes = std::max<qint64>(*metrics.decompressedBytes, 0);
    return metrics;
}

bool sameCounts(const SizeMetrics& a, const SizeMetrics& b)
{
    return a.bytes == b.bytes && a.decompressedBytes == b.decompressedBytes;
}

} // namespace

void PayloadSize::set(const SizeMetrics& upload, const SizeMetrics& download)
{
    const SizeMetrics up = clamped(upload);
    const SizeMetrics down = clamped(download);
    // The methods notify nobody; a count that moves redraws them too.
    const bool countsChanged = !sameCounts(up, upload_) || !sameCounts(down, download_);
    upload_ = up;
    download_ = down;
    if (countsChanged)
        emit changed();
}

PayloadSizeSectionController::PayloadSizeSectionController(QWidget* parent)
    : StackItemBodyViewController(parent), refreshTimer_(new SectionRefreshTimer(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 6, 12);
    row->setSpacing(0);
    const auto makeItem = [this, row](const QString& title, SystemColorName colour, const QString& arrow) {
        auto* column = new QVBoxLayout;
        column->setSpacing(4);
        auto* heading = new QLabel(this);
        followPalette(*heading, [heading, colour, arrow, title] {
            heading->setText(QStringLiteral("<span style=\"color:%1\">%2</span> %3")
                                 .arg(overviewColor(colour, heading->palette()).name(), arrow, title));
        });
        heading->setAlignment(Qt::AlignCenter);
        heading->setFont(overviewFont(12));
        column->addWidget(heading);
        Item item;
        item.transferred = new TooltipLabel(this);
        item.transferred->setToolTip(QStringLiteral("Transferred size"));
        item.transferred->setAlignment(Qt::AlignCenter);
        item.transferred->setFont(overviewFont(12, QFont::DemiBold));
        item.uncompressed = new TooltipLabel(this);
        item.uncompressed->setToolTip(QStringLiteral("Original uncompressed size"));
        item.uncompressed->setAlignment(Qt::AlignCenter);
        item.uncompressed->setFont(overviewFont(12, QFont::DemiBold));
        item.uncompressed->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(item.transferred);
        column->addWidget(item.uncompressed);
        column->addStretch(1);
        row->addLayout(column, 1);
        return item;
    };
    upload_ = makeItem(QStringLiteral("Upload"), SystemColorName::upload, QStringLiteral("\u2191"));
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedWidth(1);
    divider->setForegroundRole(QPalette::Mid);
    row->addWidget(divider);
    download_ = makeItem(QStringLiteral("Download"), SystemColorName::download, QStringLiteral("\u2193"));
    connect(&data_, &PayloadSize::changed, this, &PayloadSizeSectionController::redraw);
    redraw();
}

void PayloadSizeSectionController::updatePayloadSize(const Flow& flow)
{
    const std::shared_ptr<Response>& response = flow.response();
    data_.set(
        {flow.uploadSize(), flow.uploadSizeDecompressed(), flow.uploadCompressionMethod()},
        {flow.downloadSize(), flow.downloadSizeDecompressed(), response ? response->contentEncoding() : std::nullopt});
}

void PayloadSizeSectionController::present(const std::shared_ptr<Flow>& flow)
{
    reset();
    updatePayloadSize(*flow);
    if (flow->isFlowCompleted())
        return;
    // A completed flow gets one last update.
    refreshTimer_->start(
        flow, [](const Flow& f) { return f.isFlowCompleted(); }, [this](const Flow& f) { updatePayloadSize(f); });
}

void PayloadSizeSectionController::reset()
{
    refreshTimer_->stop();
}

bool PayloadSizeSectionController::isRefreshing() const
{
    return refreshTimer_->isRunning();
}

void PayloadSizeSectionController::redraw()
{
    redrawItem(upload_, data_.upload());
    redrawItem(download_, data_.download());
}

void PayloadSizeSectionController::redrawItem(const Item& item, const SizeMetrics& metrics)
{
    item.transferred->setText(metrics.bytes == 0
                                  ? QStringLiteral("Zero")
                                  : formattedByteSize(static_cast<quint64>(metrics.bytes), ByteUnitType::decimal));
    item.transferred->setForegroundRole(metrics.bytes == 0 ? QPalette::PlaceholderText : QPalette::WindowText);
    item.transferred->setTooltipText(transferredSizeTooltip(metrics));
    const bool decoded = metrics.decompressedBytes && *metrics.decompressedBytes >= 1;
    item.uncompressed->setVisible(decoded);
    item.uncompressed->setText(
        decoded ? formattedByteSize(static_cast<quint64>(*metrics.decompressedBytes), ByteUnitType::decimal)
                : QString());
    item.uncompressed->setTooltipText(uncompressedSizeTooltip(metrics));
}

QString PayloadSizeSectionController::transferredText(bool upload) const
{
    return (upload ? upload_ : download_).transferred->text();
}

QString PayloadSizeSectionController::uncompressedText(bool upload) const
{
    return (upload ? upload_ : download_).uncompressed->text();
}

TooltipLabel* PayloadSizeSectionController::transferredLabel(bool upload) const
{
    return (upload ? upload_ : download_).transferred;
}

TooltipLabel* PayloadSizeSectionController::uncompressedLabel(bool upload) const
{
    return (upload ? upload_ : download_).uncompressed;
}

} // namespace vardun

#include "moc_PayloadSizeSectionController.cpp"
