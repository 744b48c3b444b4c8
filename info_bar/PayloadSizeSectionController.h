#pragma once

// The Payload Size section: the bytes moved for the request (Upload) and
// the response (Download), and for a content-encoded body its decoded size
// with the ratio between the two. A running flow is read again once a
// second until it completes; the timer belongs to the section, so it ends
// with it.

#include "info_bar/StackItem.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QLabel;

namespace vardun {

class SectionRefreshTimer;

class TooltipLabel;

// One direction's figures.
struct SizeMetrics {
    qint64 bytes = 0;
    std::optional<qint64> decompressedBytes;
    std::optional<QString> compressionMethod;
    bool operator==(const SizeMetrics&) const = default;
};

// "25.0% of original", "2.0x the original size", "no size reduction"; empty
// without a decoded size.
QString compressionRatioText(qint64 bytes, qint64 decompressedBytes);
// Absent when there is nothing to say (the button is then inert).
std::optional<QString> transferredSizeTooltip(const SizeMetrics& metrics);
std::optional<QString> uncompressedSizeTooltip(const SizeMetrics& metrics);

// The figures of both directions; `changed` only when a count changes.
class PayloadSize final : public QObject {
    Q_OBJECT

public:
    SizeMetrics upload() const { return upload_; }
    SizeMetrics download() const { return download_; }
    // Counts below zero are kept as zero.
    void set(const SizeMetrics& upload, const SizeMetrics& download);

signals:
    void changed();

private:
    SizeMetrics upload_;
    SizeMetrics download_;
};

class PayloadSizeSectionController final : public StackItemBodyViewController {
    Q_OBJECT

public:
    explicit PayloadSizeSectionController(QWidget* parent = nullptr);

    StackItemCategory category() const override { return StackItemCategory::payloadSize; }
    QString sectionTitle() const override { return QStringLiteral("Payload Size"); }
    void reset() override;
    std::optional<bool> shouldDisplay(const Flow&) override { return std::nullopt; }
    void present(const std::shared_ptr<Flow>& flow) override;

    PayloadSize& data() { return data_; }
    bool isRefreshing() const;
    // The shown texts of a direction: transferred, then uncompressed (empty
    // when that line is hidden).
    QString transferredText(bool upload) const;
    QString uncompressedText(bool upload) const;
    TooltipLabel* transferredLabel(bool upload) const;
    TooltipLabel* uncompressedLabel(bool upload) const;

private:
    struct Item {
        TooltipLabel* transferred = nullptr;
        TooltipLabel* uncompressed = nullptr;
    };
    void updatePayloadSize(const Flow& flow);
    void redraw();
    static void redrawItem(const Item& item, const SizeMetrics& metrics);

    PayloadSize data_;
    SectionRefreshTimer* refreshTimer_; // A child.
    Item upload_;
    Item download_;
};

} // namespace vardun
