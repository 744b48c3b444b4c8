#pragma once

// Vectors of records handed to the application: one allocation holding a
// hidden header (what keeps the records' texts and bytes alive) followed by
// the records. The vector's `ptr` points at the first record, so the free
// function finds the header again. An empty vector still has a non-null ptr
// ("a list, empty") unlike "no list" (NULL).

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

namespace ostra {

namespace detail {

struct FieldBlockHeader {
    std::shared_ptr<const void> keeper;
    size_t count;
};

inline constexpr size_t kFieldBlockHeaderSize = (sizeof(FieldBlockHeader) + alignof(std::max_align_t) - 1)
                                                / alignof(std::max_align_t) * alignof(std::max_align_t);

} // namespace detail

// `count` records, value-initialised; `keeper` lives until freeFields.
template <class Field>
Field* allocateFields(size_t count, std::shared_ptr<const void> keeper)
{
    static_assert(alignof(Field) <= alignof(std::max_align_t));
    void* block = std::malloc(detail::kFieldBlockHeaderSize + count * sizeof(Field));
    if (!block)
        throw std::bad_alloc();
    new (block) detail::FieldBlockHeader {std::move(keeper), count};
    auto* fields = reinterpret_cast<Field*>(static_cast<char*>(block) + detail::kFieldBlockHeaderSize);
    for (size_t i = 0; i < count; ++i)
        new (fields + i) Field {};
    return fields;
}

template <class Field>
void freeFields(Field* fields)
{
    if (!fields)
        return;
    void* block = reinterpret_cast<char*>(fields) - detail::kFieldBlockHeaderSize;
    static_cast<detail::FieldBlockHeader*>(block)->~FieldBlockHeader();
    std::free(block);
}

} // namespace ostra
