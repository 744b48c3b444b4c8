#pragma once

#include "core/handles/Utf8Text.h"
#include "ostra.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <type_traits>

namespace vardun {

// Whether `receiver` contains `other` as an exact UTF-8 byte sequence (no
// case folding, no normalisation). The engine is not asked when `other` has
// more UTF-8 bytes than `receiver`.
bool containsExactly(const QString& receiver, const QString& other);

// Calls `body` with a slice over the text's UTF-8 bytes when they are stored
// contiguously. A QString holds UTF-16, so its UTF-8 is never at hand: the
// answer is always nothing and `body` is not called. Bytes always are.
template <class F>
auto withUTF8SliceIfAvailable(const QString&, F&&) -> std::optional<std::invoke_result_t<F, slice_ref_uint8>>
{
    return std::nullopt;
}

template <class F>
auto withUTF8SliceIfAvailable(const QByteArray& utf8, F&& body)
    -> std::optional<std::invoke_result_t<F, slice_ref_uint8>>
{
    return body(slice_ref_uint8 {reinterpret_cast<const uint8_t*>(utf8.constData()), static_cast<size_t>(utf8.size())});
}

} // namespace vardun
