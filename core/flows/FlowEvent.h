#pragma once

#include "core/flows/Flow.h"
#include "core/flows/Message.h"
#include "ostra.h"

#include <QUuid>

#include <cstddef>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace vardun {

// One step of one exchange, as the engine reports it on its worker threads.
// The ids are the flows' flowID values.
struct FlowEvent {
    enum class Kind {
        newRequest,         // flow: a new exchange; the flow holds its request
        requestEnd,         // flowID: that flow's request is complete
        newResponse,        // flowID, response: not yet attached to its flow
        responseEnd,        // flowID: that flow's response is complete
        tunnelEnd,          // flowID: that flow's tunnel has ended
        connectFailExposed, // flow: a failed connection, delivered complete
    };

    Kind kind;
    QUuid flowID;
    std::shared_ptr<Flow> flow;         // newRequest, connectFailExposed
    std::shared_ptr<Response> response; // newResponse

    static FlowEvent newRequest(std::shared_ptr<Flow> flow)
    {
        const QUuid id = flow->flowID();
        return {Kind::newRequest, id, std::move(flow), nullptr};
    }
    static FlowEvent requestEnd(const QUuid& id) { return {Kind::requestEnd, id, nullptr, nullptr}; }
    static FlowEvent newResponse(const QUuid& id, std::shared_ptr<Response> response)
    {
        return {Kind::newResponse, id, nullptr, std::move(response)};
    }
    static FlowEvent responseEnd(const QUuid& id) { return {Kind::responseEnd, id, nullptr, nullptr}; }
    static FlowEvent tunnelEnd(const QUuid& id) { return {Kind::tunnelEnd, id, nullptr, nullptr}; }
    static FlowEvent connectFailExposed(std::shared_ptr<Flow> flow)
    {
        const QUuid id = flow->flowID();
        return {Kind::connectFailExposed, id, std::move(flow), nullptr};
    }
};

// The accessors of one batch of events (in the order they were sent). The
// flows are gathered at once; the others are lazy views that walk the batch
// again on every iteration, so the batch must outlive them.
std::vector<std::shared_ptr<Flow>> allNewlyVisibleFlows(const std::vector<FlowEvent>& batch);

namespace detail {
// The events of one kind, each through `project`. Written out rather than
// std::views::filter | transform: Clang 14 (the tests' compiler) does not
// compile the views of GCC 12's standard library.
template <class Project>
class EventsOf {
public:
    EventsOf(const std::vector<FlowEvent>& batch, FlowEvent::Kind kind, Project project)
        : batch_(&batch), kind_(kind), project_(project)
    {
    }

    class iterator {
    public:
        using value_type = std::invoke_result_t<const Project&, const FlowEvent&>;
        using difference_type = std::ptrdiff_t;

        iterator() = default;
        explicit iterator(const EventsOf* range)
            : range_(range), at_(range->batch_->begin()), end_(range->batch_->end())
        {
            skip();
        }
        value_type operator*() const { return range_->project_(*at_); }
        iterator& operator++()
        {
            ++at_;
            skip();
            return *this;
        }
        void operator++(int) { ++*this; }
        friend bool operator==(const iterator& it, std::default_sentinel_t) { return it.at_ == it.end_; }

    private:
        void skip()
        {
            while (at_ != end_ && at_->kind != range_->kind_)
                ++at_;
        }

        const EventsOf* range_ = nullptr;
        std::vector<FlowEvent>::const_iterator at_;
        std::vector<FlowEvent>::const_iterator end_;
    };

    iterator begin() const { return iterator(this); }
    std::default_sentinel_t end() const { return {}; }

private:
    const std::vector<FlowEvent>* batch_;
    FlowEvent::Kind kind_;
    Project project_;
};

inline auto idsOf(const std::vector<FlowEvent>& batch, FlowEvent::Kind kind)
{
    return EventsOf(batch, kind, [](const FlowEvent& e) { return e.flowID; });
}
} // namespace detail

inline auto allCompletedRequests(const std::vector<FlowEvent>& batch)
{
    return detail::idsOf(batch, FlowEvent::Kind::requestEnd);
}

inline auto allNewResponses(const std::vector<FlowEvent>& batch)
{
    return detail::EventsOf(batch, FlowEvent::Kind::newResponse,
                            [](const FlowEvent& e) { return std::make_pair(e.flowID, e.response); });
}

inline auto allCompletedResponses(const std::vector<FlowEvent>& batch)
{
    return detail::idsOf(batch, FlowEvent::Kind::responseEnd);
}

inline auto allCompletedTunnels(const std::vector<FlowEvent>& batch)
{
    return detail::idsOf(batch, FlowEvent::Kind::tunnelEnd);
}

// The transfer callbacks, in the engine's order. Each wraps the handles it
// is given (taking them over) and sends one event on
// ProxiesController::shared()'s flow-event subject, on the calling thread,
// and pushes it on its flow-event queue.
ostra_transfer_callbacks makeTransferCallbacks();

} // namespace vardun
