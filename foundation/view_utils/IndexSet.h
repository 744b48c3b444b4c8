#pragma once

#include <cstdint>
#include <set>

namespace vardun {

// A set of positions, iterated in ascending order.
using IndexSet = std::set<std::int64_t>;

} // namespace vardun
