#pragma once

// What each custom filter subject reads from a flow, and when that value is
// complete enough to judge.

#include "sessions/SessionFiltering.h"
#include "core/flows/HTTPVersion.h"
#include "core/flows/KeyValue.h"
#include "core/handles/RawString.h"
#include "core/flows/ResourceType.h"
#include "filtering/FilterExpressions.h"
#include "filtering/FilterRule.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace vardun {

class Flow;

// A message's content class by its detected and by its effective resource
// type.
template <class T>
struct FilterEquivalentValues {
    std::optional<T> rawValue;
    std::optional<T> effectiveValue;

    bool matches(T value) const { return rawValue == value || effectiveValue == value; }
    bool operator==(const FilterEquivalentValues&) const = default;
};

struct RequestContentFilterValue {
    FilterEquivalentValues<FilterRequestContentType> contentTypes;
    bool hasContent = false; // the body has at least one byte

    bool matches(FilterRequestContentType type) const
    {
        return type == FilterRequestContentType::nonempty ? hasContent : contentTypes.matches(type);
    }
    bool operator==(const RequestContentFilterValue&) const = default;
};

// The value of a subject; std::monostate when the flow has none.
using FilterSubjectValue = std::variant<std::monostate, QString, RawString, quint16, qint64, bool, QDateTime,
                                        std::vector<KeyValue>, HTTPVersion, FilterHTTPScheme, FilterTransportProtocol,
                                        FilterEquivalentValues<FilterResponseContentType>, RequestContentFilterValue>;

// The classification tables of the custom filters (none for none).
std::optional<FilterRequestContentType> filterRequestContentType(std::optional<ResourceType> type);
std::optional<FilterResponseContentType> filterResponseContentType(std::optional<ResourceType> type);

// The subject's value as the flow holds it now; reads only.
FilterSubjectValue filterValue(const Flow& flow, FilterSubject subject);

// Pending with what to wait for when the subject's value is not complete
// yet; none when it can be judged now. A flow that will never get a
// response is judged without one instead of waiting for it.
std::optional<SessionFilterEvaluation> filterReadiness(const Flow& flow, FilterSubject subject);

// The whole answer of a content-type criterion (the request's and the
// response's); `accepts` tells whether the criterion's expression accepts
// the subject's value.
SessionFilterEvaluation evaluateRequestContentType(const Flow& flow, std::optional<FilterRequestContentType> expected,
                                                   bool accepts);
SessionFilterEvaluation evaluateResponseContentType(const Flow& flow, std::optional<FilterResponseContentType> expected,
                                                    const std::function<bool()>& accepts);

} // namespace vardun
