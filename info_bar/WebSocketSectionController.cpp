#include "info_bar/WebSocketSectionController.h"

#include "info_bar/SectionRefreshTimer.h"

#include "core/flows/Flow.h"
#include "core/flows/Message.h"
#include "core/flows/WebSocketMessage.h"
#include "info_bar/OverviewStyle.h"
#include "foundation/utils/FormattedDuration.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vardun {

namespace {

template <class T>
bool assign(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

// Each row's label beside the figure it shows, so that the two cannot part.
// Sent is what the client sent (outbound), received what the server sent
// (inbound): the message list's arrows up and down. The counts are badged.
struct FigureRow {
    const char* label;
    QString WebSocketStatisticsDisplay::*value;
    bool badged;
};

const FigureRow kFigureRows[] = {
    {"Messages Sent", &WebSocketStatisticsDisplay::outboundMessages, true},
    {"Messages Received", &WebSocketStatisticsDisplay::inboundMessages, true},
    {"Control Frames Sent", &WebSocketStatisticsDisplay::outboundControlFrames, true},
    {"Control Frames Received", &WebSocketStatisticsDisplay::inboundControlFrames, true},
    {"Duration", &WebSocketStatisticsDisplay::duration, false},
};

} // namespace

void WebSocketStatisticsDisplay::update(const WebSocketStatistics& statistics)
{
    bool changedAny = false;
    changedAny |= assign(origin, statistics.origin());
    changedAny |= assign(inboundMessages, QString::number(statistics.inboundMessages()));
    changedAny |= assign(outboundMessages, QString::number(statistics.outboundMessages()));
    changedAny |= assign(inboundControlFrames, QString::number(statistics.inboundControlFrames()));
    changedAny |= assign(outboundControlFrames, QString::number(statistics.outboundControlFrames()));
    changedAny |= assign(duration, statistics.duration() ? FormattedDuration(*statistics.duration()).description()
                                                         : QStringLiteral("-"));
    if (changedAny)
        emit changed();
}

WebSocketSectionController::WebSocketSectionController(QWidget* parent)
    : StackItemBodyViewController(parent), refreshTimer_(new SectionRefreshTimer(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 12);
    layout->setSpacing(8);

    originRow_ = new QWidget(this);
    auto* originLayout = new QVBoxLayout(originRow_);
    originLayout->setContentsMargins(0, 0, 0, 0);
    originLayout->setSpacing(8);
    auto* originLine = new QHBoxLayout;
    auto* originKey = new QLabel(QStringLiteral("Origin"), originRow_);
    originKey->setFont(overviewFont(12));
    originValue_ = new QLabel(originRow_);
    originValue_->setFont(overviewFont(12));
    originValue_->setForegroundRole(QPalette::PlaceholderText);
    originValue_->setWordWrap(true);
    originValue_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    originValue_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    originValue_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    originLine->addWidget(originKey, 0, Qt::AlignTop);
    originLine->addSpacing(8);
    originLine->addWidget(originValue_, 1);
    originLayout->addLayout(originLine);
    originLayout->addWidget(makeDashedDivider(originRow_));
    layout->addWidget(originRow_);

    for (const FigureRow& row : kFigureRows) {
        if (!rows_.isEmpty())
            layout->addWidget(makeDashedDivider(this));
        auto* line = new QHBoxLayout;
        auto* key = new QLabel(QString::fromLatin1(row.label), this);
        key->setFont(overviewFont(12));
        auto* value = new QLabel(this);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        if (row.badged) {
            value->setFont(monospacedDigitFont(11, QFont::DemiBold));
            value->setContentsMargins(6, 1, 6, 1);
            value->setStyleSheet(QStringLiteral("QLabel { background: palette(midlight); border-radius: 8px; }"));
        } else {
            value->setFont(monospacedDigitFont(12));
        }
        line->addWidget(key);
        line->addStretch(1);
        line->addSpacing(8);
        line->addWidget(value);
        layout->addLayout(line);
        rows_.append(qMakePair(key, value));
    }
    connect(&data_, &WebSocketStatisticsDisplay::changed, this, &WebSocketSectionController::redraw);
    redraw();
}

void WebSocketSectionController::redraw()
{
    originRow_->setVisible(data_.origin.has_value());
    originValue_->setText(data_.origin.value_or(QString()));
    // rows_ holds one pair for each of kFigureRows, in its order.
    for (qsizetype i = 0; i < rows_.size(); ++i)
        rows_[i].second->setText(data_.*kFigureRows[i].value);
}

std::optional<bool> WebSocketSectionController::shouldDisplay(const Flow& flow)
{
    return flow.request() && flow.request()->isWebSocketHandshake();
}

void WebSocketSectionController::present(const std::shared_ptr<Flow>& flow)
{
    reset();
    data_.update(flow->webSocketStatistics());
    if (!flow->isTunneled() || flow->isTunnelCompleted())
        return;
    // The last tick shows the final figures.
    refreshTimer_->start(
        flow, [](const Flow& f) { return f.isTunnelCompleted(); },
        [this](const Flow& f) { data_.update(f.webSocketStatistics()); });
}

void WebSocketSectionController::reset()
{
    refreshTimer_->stop();
}

bool WebSocketSectionController::isRefreshing() const
{
    return refreshTimer_->isRunning();
}

QList<QPair<QString, QString>> WebSocketSectionController::shownRows() const
{
    QList<QPair<QString, QString>> rows;
    if (!originRow_->isHidden())
        rows.append(qMakePair(QStringLiteral("Origin"), originValue_->text()));
    for (const auto& [key, value] : rows_)
        rows.append(qMakePair(key->text(), value->text()));
    return rows;
}

} // namespace vardun

#include "moc_WebSocketSectionController.cpp"
