#pragma once

// Reports the steps of one flow to the application through the transfer
// callbacks: each step at most once, in the documented order, and nothing at
// all when recording was off as the flow began.

#include "flow/Flow.h"

#include <memory>

namespace ostra::flow {

class FlowReporter {
public:
    // Recording is read now: a flow is reported whole or not at all.
    explicit FlowReporter(std::shared_ptr<Flow> flow);
    // A reporter that stays silent whatever happens (the CA download page).
    static FlowReporter silent(std::shared_ptr<Flow> flow);

    const std::shared_ptr<Flow>& flow() const { return flow_; }
    bool isReporting() const { return enabled_; }

    // Each also takes the flow's matching time mark.
    void newRequest(); // the flow's request must be set
    void requestEnd();
    void newResponse(); // the flow's response must be set
    void responseEnd();
    // Only for flows whose request asked for an upgrade or tunnel.
    void tunnelEnd();
    // Instead of every other step: a flow whose connection could not be
    // made, reported complete with its request and the response the client
    // got. Does nothing once newRequest was reported.
    void connectFailExposed();

    // Brings a flow that ends early (a broken connection) to its end: the
    // steps still missing are reported in order, so the application never
    // waits for a flow that will not go on. A missing response is left out.
    void finish();

private:
    FlowReporter(std::shared_ptr<Flow> flow, bool enabled);

    std::shared_ptr<Flow> flow_;
    bool enabled_;
    bool newRequestSent_ = false;
    bool requestEndSent_ = false;
    bool newResponseSent_ = false;
    bool responseEndSent_ = false;
    bool tunnelEndSent_ = false;
    bool failureSent_ = false;
};

} // namespace ostra::flow
