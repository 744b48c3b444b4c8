#include "info_bar/TimingSectionController.h"

#include "core/flows/Flow.h"
#include "core/flows/Message.h"
#include "info_bar/OverviewStyle.h"
#include "foundation/utils/FormattedDuration.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vardun {

const std::array<TimingPhase, 3>& allTimingPhases()
{
    static const std::array<TimingPhase, 3> phases {TimingPhase::request, TimingPhase::waiting, TimingPhase::response};
    return phases;
}

QString rawValue(TimingPhase phase)
{
    switch (phase) {
    case TimingPhase::request:
        return QStringLiteral("Request");
    case TimingPhase::waiting:
        return QStringLiteral("Waiting");
    case TimingPhase::response:
        return QStringLiteral("Response");
    }
    return {};
}

std::optional<TimingPhase> timingPhaseFromRawValue(const QString& raw)
{
    for (TimingPhase phase : allTimingPhases()) {
        if (rawValue(phase) == raw)
            return phase;
    }
    return std::nullopt;
}

namespace {

constexpr double kMinimumBarWidth = 8;

QDateTime adding(const QDateTime& time, Duration duration)
{
    return time.addMSecs(static_cast<qint64>(std::llround(duration.timeInterval() * 1000.0)));
}

QString durationText(Duration duration, DurationPrecision precision = DurationPrecision::subMillisecond)
{
    return FormattedDuration(duration, precision).description();
}

bool isConnectTunnel(const Flow& flow)
{
    return flow.isTunneled() && flow.request() && flow.request()->method() == QStringLiteral("CONNECT");
}

QWidget* timingRow(const QString& label, const QString& value, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* key = new QLabel(label, row);
    key->setFont(overviewFont(12));
    key->setObjectName(QStringLiteral("TimingRowLabel"));
    auto* text = new QLabel(value, row);
    text->setFont(monospacedDigitFont(12));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setObjectName(QStringLiteral("TimingRowValue"));
    layout->addWidget(key);
    layout->addStretch(1);
    layout->addWidget(text);
    return row;
}

class TimingBar final : public QWidget {
public:
    TimingBar(std::shared_ptr<const TransactionTimingData> data, TimingPhase phase, QWidget* parent)
        : QWidget(parent), data_(std::move(data)), phase_(phase)
    {
        setFixedHeight(4);
        setMinimumWidth(24);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAccessibleName(QStringLiteral("Timing bar"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const double width = std::max(0, this->width());
        const auto capsule = [&](double x, double w, const QColor& color) {
            if (w <= 0)
                return;
            painter.setBrush(color);
            painter.drawRoundedRect(QRectF(x, 0, w, height()), height() / 2.0, height() / 2.0);
        };
        capsule(0, width, overviewColor(SystemColorName::timingBase, palette()));
        const auto segments = data_->barSegments(width);
        const auto [start, length] = segments[static_cast<size_t>(phase_)];
        static constexpr SystemColorName colours[] = {SystemColorName::upload, SystemColorName::timingWaiting,
                                                      SystemColorName::download};
        capsule(start, length, overviewColor(colours[static_cast<size_t>(phase_)], palette()));
    }

private:
    std::shared_ptr<const TransactionTimingData> data_;
    TimingPhase phase_;
};

} // namespace

std::optional<TransactionTimingData> TransactionTimingData::make(const Flow& flow)
{
    const auto requestDuration = flow.requestDuration();
    if (!requestDuration)
        return std::nullopt;
    const auto responseStartTime = flow.responseStartTime();
    const auto responseStartNanoseconds = flow.responseStartNanoseconds();
    if (!responseStartTime || !responseStartNanoseconds)
        return std::nullopt;
    const auto responseDuration = flow.responseDuration();
    if (!responseDuration)
        return std::nullopt;
    TransactionTimingData data;
    data.requestStartTime = flow.requestStartTime();
    data.totalDuration = flow.transactionDuration();
    if (data.totalDuration <= Duration::zero())
        return std::nullopt;
    data.requestDuration = *requestDuration;
    data.responseStartTime = *responseStartTime;
    data.responseDuration = *responseDuration;
    data.waitingStartTime = adding(data.requestStartTime, data.requestDuration);
    // From the engine's nanoseconds, which the dates round to milliseconds.
    const Duration waiting = Duration(std::chrono::nanoseconds(static_cast<qint64>(*responseStartNanoseconds)))
                             - Duration(std::chrono::nanoseconds(static_cast<qint64>(flow.requestStartNanoseconds())))
                             - data.requestDuration;
    data.waitingDuration = std::max(waiting, Duration::zero());
    return data;
}

Duration TransactionTimingData::duration(TimingPhase phase) const
{
    switch (phase) {
    case TimingPhase::request:
        return requestDuration;
    case TimingPhase::waiting:
        return waitingDuration;
    case TimingPhase::response:
        return responseDuration;
    }
    return {};
}

QString TransactionTimingData::formattedStartTime() const
{
    return formattedTimestamp(requestStartTime);
}

std::array<double, 3> TransactionTimingData::barWidths(double totalWidth) const
{
    const std::array<double, 3> weights {requestDuration.timeInterval(), waitingDuration.timeInterval(),
                                         responseDuration.timeInterval()};
    std::array<double, 3> widths {0, 0, 0};
    std::vector<size_t> free {0, 1, 2};
    double remaining = totalWidth;
    const auto share = [&](size_t phase) {
        double sum = 0;
        for (size_t f : free)
            sum += std::max(weights[f], 0.0);
        return sum > 0 ? remaining * std::max(weights[phase], 0.0) / sum : remaining / static_cast<double>(free.size());
    };
    while (!free.empty()) {
        std::vector<size_t> pinned;
        for (size_t phase : free) {
            if (share(phase) < kMinimumBarWidth)
                pinned.push_back(phase);
        }
        if (pinned.empty())
            break;
        for (size_t phase : pinned) {
            widths[phase] = kMinimumBarWidth;
            remaining -= kMinimumBarWidth;
            std::erase(free, phase);
        }
    }
    std::vector<std::pair<double, size_t>> fractions;
    std::array<double, 3> shares {};
    for (size_t phase : free)
        shares[phase] = share(phase);
    for (size_t phase : free) {
        widths[phase] = std::floor(shares[phase]);
        fractions.emplace_back(shares[phase] - widths[phase], phase);
    }
    const double assigned = widths[0] + widths[1] + widths[2];
    const double extra = std::max(std::floor(totalWidth - assigned), 0.0);
    std::stable_sort(fractions.begin(), fractions.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    const size_t spare = std::min(static_cast<size_t>(extra), fractions.size());
    for (size_t i = 0; i < spare; ++i)
        widths[fractions[i].second] += 1;
    widths[2] += totalWidth - (assigned + extra);
    return widths;
}

std::array<std::pair<double, double>, 3> TransactionTimingData::barSegments(double totalWidth) const
{
    const double track = std::max(totalWidth, 0.0);
    std::array<std::pair<double, double>, 3> segments;
    if (track == 0) {
        segments.fill({0, 0});
        return segments;
    }
    const auto widths = barWidths(track);
    double start = 0;
    for (size_t i = 0; i < 3; ++i) {
        // A track too narrow for three minimum bars would push the last one
        // past its end or leave it below zero: keep every bar on the track.
        const double from = std::min(start, track);
        const double width = std::clamp(widths[i], 0.0, track - from);
        segments[i] = {from, width};
        start += widths[i];
    }
    return segments;
}

ConnectionTimingData ConnectionTimingData::make(const Flow& flow)
{
    ConnectionTimingData data;
    data.duration = flow.duration();
    data.startTime = flow.requestStartTime();
    data.endTime = adding(data.startTime, data.duration);
    return data;
}

QString ConnectionTimingData::formattedStartTime() const
{
    return formattedTimestamp(startTime);
}

QString ConnectionTimingData::formattedEndTime() const
{
    return formattedTimestamp(endTime);
}

TimingSectionController::TimingSectionController(QWidget* parent)
    : StackItemBodyViewController(parent), container_(new QWidget(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 12);
    layout->addWidget(container_);
    auto* content = new QVBoxLayout(container_);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(8);
}

QString TimingSectionController::sectionTitle() const
{
    return title_.isEmpty() ? QStringLiteral("Timing") : title_;
}

void TimingSectionController::setTitle(const QString& title)
{
    if (title == title_)
        return;
    title_ = title;
    emit sectionTitleChanged();
}

void TimingSectionController::reset()
{
    setTitle(QString());
    if (waiting_)
        *waiting_ = false;
    waiting_.reset();
    completionSubscription_.reset();
}

void TimingSectionController::present(const std::shared_ptr<Flow>& flow)
{
    // The header shows at once that this is the handshake's timing.
    setTitle(flow->request() && flow->request()->isWebSocketHandshake() ? QStringLiteral("Handshake Timing")
                                                                        : QString());
    while (QLayoutItem* item = container_->layout()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (waiting_)
        *waiting_ = false;
    completionSubscription_.reset();

    const bool tunnel = isConnectTunnel(*flow);
    if (tunnel ? flow->isFlowCompleted() : flow->isTransactionCompleted()) {
        showTiming(*flow);
        return;
    }
    auto waiting = std::make_shared<bool>(true);
    waiting_ = waiting;
    QPointer<TimingSectionController> self(this);
    auto publisher = tunnel ? flow->flowCompletionPublisher() : flow->transactionCompletionPublisher();
    completionSubscription_ = publisher.sink([self, flow, waiting](const std::monostate&) {
        if (!*waiting || !self)
            return;
        *waiting = false;
        self->showTiming(*flow);
    });
}

void TimingSectionController::showTiming(const Flow& flow)
{
    auto* layout = static_cast<QVBoxLayout*>(container_->layout());
    if (isConnectTunnel(flow)) {
        const ConnectionTimingData data = ConnectionTimingData::make(flow);
        layout->addWidget(timingRow(QStringLiteral("Start"), data.formattedStartTime(), container_));
        layout->addWidget(makeDashedDivider(container_));
        layout->addWidget(timingRow(QStringLiteral("End"), data.formattedEndTime(), container_));
        layout->addWidget(makeDashedDivider(container_));
        layout->addWidget(timingRow(QStringLiteral("Duration"), durationText(data.duration), container_));
        return;
    }
    const auto made = TransactionTimingData::make(flow);
    if (!made)
        return;
    auto data = std::make_shared<const TransactionTimingData>(*made);
    layout->addWidget(timingRow(QStringLiteral("Start"), data->formattedStartTime(), container_));
    layout->addWidget(makeDashedDivider(container_));
    auto* phases = new QWidget(container_);
    auto* grid = new QGridLayout(phases);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(0);
    int row = 0;
    for (TimingPhase phase : allTimingPhases()) {
        auto* name = new QLabel(rawValue(phase), phases);
        name->setFont(overviewFont(12));
        name->setObjectName(QStringLiteral("TimingPhaseName"));
        if (phase != TimingPhase::request)
            name->setContentsMargins(0, 8, 0, 0);
        grid->addWidget(name, row++, 0, 1, 2);
        grid->addWidget(new TimingBar(data, phase, phases), row, 0, Qt::AlignVCenter);
        auto* value = new QLabel(durationText(data->duration(phase)), phases);
        value->setFont(monospacedDigitFont(12));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setObjectName(QStringLiteral("TimingPhaseDuration"));
        grid->addWidget(value, row++, 1);
    }
    grid->setColumnStretch(0, 1);
    layout->addWidget(phases);
    layout->addWidget(makeDashedDivider(container_));
    layout->addWidget(timingRow(QStringLiteral("Duration"), durationText(data->totalDuration), container_));
}

QList<QPair<QString, QString>> TimingSectionController::shownRows() const
{
    QList<QPair<QString, QString>> rows;
    // In layout order: rows of label and value, and the phase grid's pairs.
    for (int i = 0; i < container_->layout()->count(); ++i) {
        QWidget* widget = container_->layout()->itemAt(i)->widget();
        if (!widget)
            continue;
        if (auto* key = widget->findChild<QLabel*>(QStringLiteral("TimingRowLabel"))) {
            rows.append({key->text(), widget->findChild<QLabel*>(QStringLiteral("TimingRowValue"))->text()});
            continue;
        }
        const auto names = widget->findChildren<QLabel*>(QStringLiteral("TimingPhaseName"));
        const auto values = widget->findChildren<QLabel*>(QStringLiteral("TimingPhaseDuration"));
        for (qsizetype p = 0; p < std::min(names.size(), values.size()); ++p)
            rows.append({names[p]->text(), values[p]->text()});
    }
    return rows;
}

} // namespace vardun

#include "moc_TimingSectionController.cpp"
