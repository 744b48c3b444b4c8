#pragma once

#include "core/handles/EngineLiteral.h"
#include "core/handles/EngineRegex.h"

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

struct ostra_flow;

namespace vardun {

class Flow;

// The parts of a flow a search looks at; the bits cross to the engine.
class FlowSearchScope {
public:
    static const FlowSearchScope url;
    static const FlowSearchScope requestHeader;
    static const FlowSearchScope requestBody;
    static const FlowSearchScope responseHeader;
    static const FlowSearchScope responseBody;
    static const FlowSearchScope webSocket;
    static const FlowSearchScope all;

    constexpr FlowSearchScope() = default;
    constexpr explicit FlowSearchScope(uint32_t rawValue) : rawValue_(rawValue) {}
    FlowSearchScope(std::initializer_list<FlowSearchScope> options)
    {
        for (auto o : options)
            rawValue_ |= o.rawValue_;
    }

    constexpr uint32_t rawValue() const { return rawValue_; }
    constexpr bool isEmpty() const { return rawValue_ == 0; }
    constexpr bool contains(FlowSearchScope other) const { return (rawValue_ & other.rawValue_) == other.rawValue_; }
    constexpr bool isSubset(FlowSearchScope of) const { return of.contains(*this); }
    constexpr bool isSuperset(FlowSearchScope of) const { return contains(of); }
    constexpr FlowSearchScope unionWith(FlowSearchScope o) const { return FlowSearchScope(rawValue_ | o.rawValue_); }
    constexpr FlowSearchScope intersection(FlowSearchScope o) const { return FlowSearchScope(rawValue_ & o.rawValue_); }
    constexpr FlowSearchScope symmetricDifference(FlowSearchScope o) const
    {
        return FlowSearchScope(rawValue_ ^ o.rawValue_);
    }
    constexpr FlowSearchScope subtracting(FlowSearchScope o) const { return FlowSearchScope(rawValue_ & ~o.rawValue_); }
    void insert(FlowSearchScope o) { rawValue_ |= o.rawValue_; }
    void remove(FlowSearchScope o) { rawValue_ &= ~o.rawValue_; }
    constexpr bool operator==(const FlowSearchScope&) const = default;

private:
    uint32_t rawValue_ = 0;
};

struct FlowSearchMatch {
    QString context;
    int64_t start = 0; // UTF-8 byte offsets of the match in `context`
    int64_t end = 0;
    bool operator==(const FlowSearchMatch&) const = default;
};

struct FlowScopeMatches {
    FlowSearchScope scope;
    std::vector<FlowSearchMatch> matches;
};

// The largest body prefix a search may read: the engine's text limit.
int64_t maximumSearchBodyBytes();

// The search of one flow's handle; any thread (see Flow::search).
std::vector<FlowScopeMatches> searchFlow(ostra_flow* flow, const EngineRegex& regex, const EngineRegex& headerNameRegex,
                                         FlowSearchScope scope, int64_t maxMatches,
                                         std::optional<int64_t> maxBodyBytes);
std::vector<FlowScopeMatches> searchFlow(ostra_flow* flow, const EngineLiteral& text,
                                         const EngineLiteral& headerNameText, FlowSearchScope scope, int64_t maxMatches,
                                         std::optional<int64_t> maxBodyBytes);

} // namespace vardun
