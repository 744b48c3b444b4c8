#pragma once

#include <functional>
#include <memory>

class QTimer;

namespace vardun {

// The repeating timer of the stream pollers: every 250 ms on the main loop,
// coarse (a batch a little late is no loss). Each firing runs `poll`, which
// may destroy the timer's owner (a subscriber letting go of the poller
// during the batch it is sent); when the owner lives on, `goesOn` decides
// whether polling continues. A poll that answers true left more waiting:
// the next firing comes at the next turn of the loop instead, so a backlog
// is taken in slices with the loop's other work in between. Main thread.
class PollTimer {
public:
    static constexpr int kIntervalMilliseconds = 250;

    PollTimer();
    ~PollTimer();
    PollTimer(const PollTimer&) = delete;
    PollTimer& operator=(const PollTimer&) = delete;

    bool isRunning() const { return timer_ != nullptr; }
    // Starts unless running; nothing is polled before the first firing.
    void start(std::function<bool()> poll, std::function<bool()> goesOn);
    // Polls at once, outside the timer (the owner may go during it); more
    // waiting brings the next firing to the next turn of the loop.
    void pollNow();
    void stop();

private:
    void fire();

    std::unique_ptr<QTimer> timer_;
    std::function<bool()> poll_;
    std::function<bool()> goesOn_;
    bool firing_ = false;                                        // inside the timer's signal
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true); // false once destroyed
};

} // namespace vardun
