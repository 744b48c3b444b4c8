#pragma once

#include <cstdint>
#include <initializer_list>

namespace vardun {

class Flow;

// The events after which a filter that could not decide wants to be asked
// again. A set over 8 bits.
class SessionRematchTrigger {
public:
    using RawValue = std::uint8_t;

    static const SessionRematchTrigger responseHeadAvailable;
    static const SessionRematchTrigger requestCompleted;
    static const SessionRematchTrigger responseCompleted;
    static const SessionRematchTrigger poll; // every 500 ms

    constexpr SessionRematchTrigger() = default;
    constexpr explicit SessionRematchTrigger(RawValue rawValue) : rawValue_(rawValue) {}
    constexpr SessionRematchTrigger(std::initializer_list<SessionRematchTrigger> members)
    {
        for (const auto& m : members)
            rawValue_ = static_cast<RawValue>(rawValue_ | m.rawValue_);
    }

    constexpr RawValue rawValue() const { return rawValue_; }
    constexpr bool isEmpty() const { return rawValue_ == 0; }
    constexpr bool contains(SessionRematchTrigger member) const
    {
        return (rawValue_ & member.rawValue_) == member.rawValue_;
    }
    constexpr bool isSubset(SessionRematchTrigger of) const { return (rawValue_ & ~of.rawValue_) == 0; }
    constexpr bool isDisjoint(SessionRematchTrigger with) const { return (rawValue_ & with.rawValue_) == 0; }

    constexpr SessionRematchTrigger unionWith(SessionRematchTrigger o) const
    {
        return SessionRematchTrigger(static_cast<RawValue>(rawValue_ | o.rawValue_));
    }
    constexpr SessionRematchTrigger intersection(SessionRematchTrigger o) const
    {
        return SessionRematchTrigger(static_cast<RawValue>(rawValue_ & o.rawValue_));
    }
    constexpr SessionRematchTrigger symmetricDifference(SessionRematchTrigger o) const
    {
        return SessionRematchTrigger(static_cast<RawValue>(rawValue_ ^ o.rawValue_));
    }
    constexpr SessionRematchTrigger subtracting(SessionRematchTrigger o) const
    {
        return SessionRematchTrigger(static_cast<RawValue>(rawValue_ & ~o.rawValue_));
    }
    constexpr SessionRematchTrigger operator|(SessionRematchTrigger o) const { return unionWith(o); }
    constexpr SessionRematchTrigger operator&(SessionRematchTrigger o) const { return intersection(o); }
    constexpr SessionRematchTrigger& operator|=(SessionRematchTrigger o) { return *this = unionWith(o); }

    constexpr bool operator==(const SessionRematchTrigger&) const = default;

private:
    RawValue rawValue_ = 0;
};

inline constexpr SessionRematchTrigger SessionRematchTrigger::responseHeadAvailable {1};
inline constexpr SessionRematchTrigger SessionRematchTrigger::requestCompleted {2};
inline constexpr SessionRematchTrigger SessionRematchTrigger::responseCompleted {4};
inline constexpr SessionRematchTrigger SessionRematchTrigger::poll {8};

// What a filter answers for one flow.
class SessionFilterEvaluation {
public:
    enum class Kind { pending, match, noMatch };

    static constexpr SessionFilterEvaluation match() { return SessionFilterEvaluation(Kind::match, {}); }
    static constexpr SessionFilterEvaluation noMatch() { return SessionFilterEvaluation(Kind::noMatch, {}); }
    // Cannot decide yet; ask again after `triggers`.
    static constexpr SessionFilterEvaluation pending(SessionRematchTrigger triggers)
    {
        return SessionFilterEvaluation(Kind::pending, triggers);
    }

    constexpr Kind kind() const { return kind_; }
    constexpr bool isMatch() const { return kind_ == Kind::match; }
    constexpr bool isNoMatch() const { return kind_ == Kind::noMatch; }
    constexpr bool isPending() const { return kind_ == Kind::pending; }
    // Empty unless pending.
    constexpr SessionRematchTrigger triggers() const { return triggers_; }

    constexpr bool operator==(const SessionFilterEvaluation&) const = default;

private:
    constexpr SessionFilterEvaluation(Kind kind, SessionRematchTrigger triggers) : kind_(kind), triggers_(triggers) {}

    Kind kind_;
    SessionRematchTrigger triggers_;
};

// A filter of a session's flows. Asked on the main thread only; must not block.
class SessionFiltering {
public:
    virtual ~SessionFiltering() = default;
    virtual SessionFilterEvaluation evaluate(const Flow& flow) const = 0;
    // Told a few flows ahead of evaluate() while a session decides all its
    // flows: a filter may ask the processor for the memory it will read, so
    // that a million flows' cache misses overlap. Changes nothing.
    virtual void prefetch(const Flow&) const {}
    // Whether evaluate() and prefetch() may run for different flows on
    // several threads at once while the main thread waits for them: only a
    // filter that reads the flow's own values and nothing of its own that
    // changes (a flow's lazily read values are then made by one thread).
    virtual bool evaluatesConcurrently() const { return false; }
    // A pending answer counts as no match.
    bool isMatch(const Flow& flow) const { return evaluate(flow).isMatch(); }
};

// How the receiver of a list of matching flows applies it.
enum class FlowAdditionAction {
    replace,    // every flow that matches now, in session order; an empty list means none
    supplement, // flows that became matches since the last list; never empty
};

// Lets every flow pass.
class AnyFlow final : public SessionFiltering {
public:
    SessionFilterEvaluation evaluate(const Flow&) const override { return SessionFilterEvaluation::match(); }
    bool evaluatesConcurrently() const override { return true; }
};

} // namespace vardun
