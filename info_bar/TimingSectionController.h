#pragma once

// The Timing section: when the exchange started and how long each phase
// took (request, waiting, response) as a small waterfall; for a CONNECT
// tunnel only its start, end and duration. Draws once, when the exchange
// (or the tunnel) is complete; a WebSocket flow shows its handshake's
// timing and says so in its title.

#include "info_bar/StackItem.h"
#include "foundation/utils/Cancellable.h"
#include "foundation/utils/Duration.h"

#include <QDateTime>

#include <array>
#include <optional>

namespace vardun {

enum class TimingPhase { request, waiting, response };
const std::array<TimingPhase, 3>& allTimingPhases();
QString rawValue(TimingPhase phase); // "Request", "Waiting", "Response"
std::optional<TimingPhase> timingPhaseFromRawValue(const QString& raw);

struct TransactionTimingData {
    Duration totalDuration;
    QDateTime requestStartTime;
    Duration requestDuration;
    QDateTime waitingStartTime;
    Duration waitingDuration;
    QDateTime responseStartTime;
    Duration responseDuration;

    // Nothing until the exchange is complete, or when it took no time.
    static std::optional<TransactionTimingData> make(const Flow& flow);
    Duration duration(TimingPhase phase) const;
    QString formattedStartTime() const;

    // The widths of the request, waiting and response bars on a track of
    // `totalWidth` points: in proportion, at least 8 each, adding up to the
    // track.
    std::array<double, 3> barWidths(double totalWidth) const;
    // Where each bar is drawn (start, width), kept inside the track even
    // when it is too narrow for three bars of 8 points.
    std::array<std::pair<double, double>, 3> barSegments(double totalWidth) const;
};

struct ConnectionTimingData {
    Duration duration;
    QDateTime startTime;
    QDateTime endTime;

    static ConnectionTimingData make(const Flow& flow);
    QString formattedStartTime() const;
    QString formattedEndTime() const;
};

class TimingSectionController final : public StackItemBodyViewController {
    Q_OBJECT

public:
    explicit TimingSectionController(QWidget* parent = nullptr);

    StackItemCategory category() const override { return StackItemCategory::timing; }
    QString sectionTitle() const override;
    void reset() override;
    std::optional<bool> shouldDisplay(const Flow&) override { return std::nullopt; }
    void present(const std::shared_ptr<Flow>& flow) override;

    bool isWaiting() const { return waiting_ && *waiting_; }
    // The rows shown (label, value), top to bottom; empty while nothing is
    // drawn. Phases show as their name and duration.
    QList<QPair<QString, QString>> shownRows() const;
    QWidget* container() const { return container_; }

private:
    void showTiming(const Flow& flow);
    void setTitle(const QString& title);

    QWidget* container_;
    std::optional<AnyCancellable> completionSubscription_;
    // Whether the stored wait still counts: a publisher may deliver before
    // its subscription is stored, and a wait that ended is dropped later.
    std::shared_ptr<bool> waiting_;
    QString title_;
};

} // namespace vardun
