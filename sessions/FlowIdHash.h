#pragma once

// The hash and comparison of flow ids for the session's own tables. Qt's
// qHash(QUuid) is a call into the library for every lookup and QUuid's ==
// compares its fields byte by byte; an id is two words here, hashed inline.

#include <QUuid>

#include <cstdint>
#include <cstring>

namespace vardun {

namespace detail {
static_assert(sizeof(QUuid) == 16);
inline uint64_t flowIdWord(const QUuid& id, int which)
{
    uint64_t word = 0;
    std::memcpy(&word, reinterpret_cast<const char*>(&id) + which * 8, 8);
    return word;
}
} // namespace detail

// Every bit of the result depends on every byte of the id: random ids and
// ids counted up in their last bytes alike spread over a table.
inline uint64_t flowIdHash(const QUuid& id)
{
    uint64_t x = detail::flowIdWord(id, 0) ^ (detail::flowIdWord(id, 1) * 0x9e3779b97f4a7c15ULL);
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

inline bool sameFlowId(const QUuid& a, const QUuid& b)
{
    return detail::flowIdWord(a, 0) == detail::flowIdWord(b, 0) && detail::flowIdWord(a, 1) == detail::flowIdWord(b, 1);
}

} // namespace vardun
