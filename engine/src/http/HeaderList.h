#pragma once

#include "http/Http1Parser.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace ostra::http {

// One field of a HeaderList: views into the list's storage, valid while the
// list lives and is not assigned to.
struct HeaderFieldView {
    std::string_view name;
    std::string_view value;

    bool operator==(const HeaderFieldView&) const = default;
    bool operator==(const HeaderField& field) const { return name == field.name && value == field.value; }
};

// A recorded message's header fields in wire order, in ONE allocation: a
// short prefix, a table saying where each name and value ends, then every
// name and value back to back, a common name ("Content-Type", "date") by
// number instead of its bytes, and so a common value under it
// ("keep-alive", "bytes"). A flow is kept for as long as the session
// lives, so a head costs its rarer values' and names' bytes and four bytes
// a field (twelve for a head of more than 32 KiB) instead of two strings
// (and their own allocations) per field. The fields never change once made.
class HeaderList {
public:
    HeaderList() = default;
    explicit HeaderList(const std::vector<HeaderField>& fields);
    HeaderList(std::initializer_list<HeaderField> fields) : HeaderList(std::vector<HeaderField>(fields)) {}
    HeaderList(const HeaderList& other);
    HeaderList& operator=(const HeaderList& other);
    HeaderList(HeaderList&&) noexcept = default;
    HeaderList& operator=(HeaderList&&) noexcept = default;

    size_t size() const;
    bool empty() const { return size() == 0; }
    HeaderFieldView operator[](size_t index) const;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = HeaderFieldView;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = HeaderFieldView;

        const_iterator() = default;
        const_iterator(const HeaderList* list, size_t index) : list_(list), index_(index) {}
        HeaderFieldView operator*() const { return (*list_)[index_]; }
        const_iterator& operator++()
        {
            ++index_;
            return *this;
        }
        const_iterator operator++(int)
        {
            auto before = *this;
            ++index_;
            return before;
        }
        bool operator==(const const_iterator& other) const { return index_ == other.index_; }

    private:
        const HeaderList* list_ = nullptr;
        size_t index_ = 0;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    // The first field named `name` (ASCII case-insensitive).
    std::optional<HeaderFieldView> find(std::string_view name) const;
    // Whether any field named `name` lists `token`, as headerHasToken.
    bool hasToken(std::string_view name, std::string_view token) const;

    std::vector<HeaderField> toVector() const;

    bool operator==(const HeaderList& other) const;
    bool operator==(const std::vector<HeaderField>& fields) const;

private:
    bool isSmall() const;
    size_t blockBytes() const;
    const char* bytes() const;

    std::unique_ptr<char[]> block_; // null when empty
};

// Connection lists "upgrade" and Upgrade lists "websocket".
bool namesWebSocketUpgrade(const HeaderList& fields);

} // namespace ostra::http
