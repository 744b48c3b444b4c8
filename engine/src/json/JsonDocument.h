#pragma once

// A parsed JSON document that is walked lazily over its own source text.
//
// Parsing validates the whole text once (iteratively, so depth costs no
// stack) and keeps only the text itself plus the end offsets of containers
// of kIndexedContainerBytes bytes or more. Every later question (a value's
// type, its end, its children) is answered by reading the text from a
// value's start offset: a container shorter than the threshold is skipped by
// scanning at most that many bytes, a longer one through the index. Memory
// is therefore the source plus at most 8 bytes per 256 bytes of source, for
// any shape of document; nothing is materialised until it is asked for.
// Number text, string escapes, member order and duplicate keys survive
// because nothing is ever re-encoded.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostra::json {

enum class Type : uint8_t { null = 0, boolean = 1, number = 2, string = 3, object = 4, array = 5 };

inline constexpr size_t kMaxDocumentBytes = size_t(1) << 30;
inline constexpr size_t kMaxDepth = 512;
inline constexpr size_t kIndexedContainerBytes = 256;

class Document {
public:
    // Validates `bytes` (RFC 8259, strict UTF-8; a leading UTF-8 BOM is
    // skipped) and copies them. Throws EngineFailure naming line and column.
    static std::shared_ptr<const Document> parse(std::string_view bytes);

    std::string_view text() const { return text_; }
    size_t root() const { return root_; }

    // Everything below takes the offset of a value's first byte, as found
    // by root() or by walking children, and trusts the validation.
    Type typeAt(size_t offset) const;
    // One past the value's last byte.
    size_t endOf(size_t offset) const;
    // The value's source text.
    std::string_view rawAt(size_t offset) const
    {
        return std::string_view(text_).substr(offset, endOf(offset) - offset);
    }

    // Calls f(valueOffset) for each element; stops early when f answers false.
    template <class F>
    void forEachElement(size_t array, F&& f) const;
    // Calls f(keyOffset, valueOffset) for each member in document order;
    // stops early when f answers false. keyOffset is the key's opening quote.
    template <class F>
    void forEachMember(size_t object, F&& f) const;
    size_t childCount(size_t container) const;

    // The decoded text of the string whose opening quote is at `offset`.
    // Lone surrogate escapes become U+FFFD. Decoding stops once at least
    // `maxBytes` bytes are out (the cut may split a character).
    std::string decodeString(size_t offset, size_t maxBytes = SIZE_MAX) const;

    size_t skipWhitespace(size_t offset) const;

    // Bytes held: the source and the index of long containers.
    size_t footprint() const { return text_.capacity() + longContainers_.capacity() * sizeof(longContainers_[0]); }

private:
    Document() = default;
    size_t endOfString(size_t offset) const; // past the closing quote

    std::string text_;
    size_t root_ = 0;
    // (start, end) of the long containers, sorted by start.
    std::vector<std::pair<uint32_t, uint32_t>> longContainers_;

    friend class Validator;
};

template <class F>
void Document::forEachElement(size_t array, F&& f) const
{
    size_t at = skipWhitespace(array + 1);
    if (at >= text_.size() || text_[at] == ']')
        return;
    for (;;) {
        if (!f(at))
            return;
        at = skipWhitespace(endOf(at));
        if (at >= text_.size() || text_[at] != ',')
            return;
        at = skipWhitespace(at + 1);
    }
}

template <class F>
void Document::forEachMember(size_t object, F&& f) const
{
    size_t at = skipWhitespace(object + 1);
    if (at >= text_.size() || text_[at] != '"')
        return;
    for (;;) {
        const size_t key = at;
        at = skipWhitespace(endOfString(key));
        at = skipWhitespace(at + 1); // past ':'
        if (!f(key, at))
            return;
        at = skipWhitespace(endOf(at));
        if (at >= text_.size() || text_[at] != ',')
            return;
        at = skipWhitespace(at + 1);
    }
}

// Which bytes are escaped besides quotes, backslashes and C0 controls.
// TOML's basic strings are JSON's but must escape DEL too.
enum class Escape { jsonControls, tomlControls };

// JSON's quoting of a decoded text: quotes, backslashes and control
// characters escaped, everything else as it is.
void appendQuoted(std::string& out, std::string_view decoded, Escape escape = Escape::jsonControls);
// The same text escaped for inside a JSON string, without the quotes. Byte
// by byte, so text may be escaped in pieces.
void appendEscaped(std::string& out, std::string_view decoded, Escape escape = Escape::jsonControls);

} // namespace ostra::json
