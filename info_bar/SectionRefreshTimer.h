#pragma once

// The one-second refresh of a section that follows a running flow: each
// tick shows the flow again, and the tick that finds it done shows it a
// last time and stops. A child of its section, so it ends with it. Main
// thread only.

#include <QObject>

#include <functional>
#include <memory>

class QTimer;

namespace vardun {

class Flow;

class SectionRefreshTimer final : public QObject {
public:
    static constexpr int kIntervalMilliseconds = 1000;

    explicit SectionRefreshTimer(QObject* section);

    // Starts again for `flow` (stopping a refresh under way).
    void start(std::shared_ptr<Flow> flow, std::function<bool(const Flow&)> isDone,
               std::function<void(const Flow&)> refresh);
    void stop();
    bool isRunning() const { return timer_ != nullptr; }

private:
    void tick();

    QTimer* timer_ = nullptr; // a child while running
    std::shared_ptr<Flow> flow_;
    std::function<bool(const Flow&)> isDone_;
    std::function<void(const Flow&)> refresh_;
};

} // namespace vardun
