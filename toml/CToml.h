#pragma once

// The parser's bridge: toml++ parses one UTF-8 document and its tree is
// copied into the flat records below, whose memory all belongs to one arena
// per result. Nothing is thrown out of it; nothing is kept between calls.

#include <cstddef>
#include <cstdint>

namespace vardun {

enum CTomlNodeType : std::uint32_t {
    CTOML_NONE = 0,
    CTOML_STRING = 1,
    CTOML_INTEGER = 2,
    CTOML_FLOAT = 3,
    CTOML_BOOLEAN = 4,
    CTOML_DATE = 5,
    CTOML_TIME = 6,
    CTOML_DATE_TIME = 7,
    CTOML_ARRAY = 8,
    CTOML_TABLE = 9,
};

// UTF-8 as the parser delivered it; NUL bytes inside are counted, and one
// more NUL (not counted) follows the last byte.
struct CTomlString {
    const char* bytes;
    std::uint64_t length;
};

struct CTomlDate {
    std::int32_t year, month, day;
};

struct CTomlTime {
    std::int32_t hour, minute, second, nanosecond;
};

struct CTomlDateTime {
    std::int32_t year, month, day, hour, minute, second, nanosecond;
    bool has_offset;
    std::int32_t offset_minutes; // east of UTC; 0 without an offset
};

struct CTomlNode;

struct CTomlArray {
    CTomlNode* items; // null when count is 0
    std::uint64_t count;
};

// Keys in ascending byte order; values[i] belongs to keys[i].
struct CTomlTable {
    CTomlString* keys; // both null when count is 0
    CTomlNode* values;
    std::uint64_t count;
};

// Every byte its payload does not use is zero.
struct CTomlNode {
    CTomlNodeType type;
    union alignas(8) {
        CTomlString string_value;
        std::int64_t integer_value;
        double float_value;
        bool boolean_value;
        CTomlDate date_value;
        CTomlTime time_value;
        CTomlDateTime date_time_value;
        CTomlArray array_value;
        CTomlTable table_value;
    } data;
};

struct CTomlParseResult {
    bool success;
    CTomlNode root;            // a table on success, all zero on failure
    const char* error_message; // NUL-terminated; null on success
    std::int64_t error_line;   // from 1 where a syntax error begins, else 0
    std::int64_t error_column;
    void* handle; // the arena; null only when it could not be made
};

// Parses exactly `length` bytes (no terminating NUL needed). Every pointer
// in the result stays valid until ctoml_free_result.
//
// toml++ makes one table per part of a dotted key or table header and walks
// them recursively (and frees them so), so depth is bounded before it parses:
// a text with a key path of more than `max_depth` parts (those of the keys,
// headers, inline tables and arrays it lies in; strings and comments
// skipped) is refused unparsed, and a node at depth `max_depth` or deeper
// (the root at 0) is not copied. Either fails with "Maximum nesting depth of
// <max_depth> exceeded" and no line.
CTomlParseResult ctoml_parse(const char* input, std::size_t length, std::uint64_t max_depth) noexcept;

// Releases the result's arena and leaves the record all zero; null and a
// second call do nothing.
void ctoml_free_result(CTomlParseResult* result) noexcept;

} // namespace vardun
