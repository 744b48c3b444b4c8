#include "ffi/Boundary.h"

#include <cstdlib>
#include <cstring>

namespace ostra {

namespace {

// The error when there is no memory even for one: made without allocating
// (its text fits the string itself), never freed.
ostra_error outOfMemoryError {"out of memory", {}};

} // namespace

ostra_boxed_str boxString(std::string_view text)
{
    // One extra byte so that an empty text still has a non-null pointer
    // ("a value, empty") and the text is NUL-terminated for C callers.
    char* p = static_cast<char*>(std::malloc(text.size() + 1));
    if (!p)
        throw std::bad_alloc();
    if (!text.empty())
        std::memcpy(p, text.data(), text.size());
    p[text.size()] = '\0';
    return ostra_boxed_str {p, text.size()};
}

ostra_boxed_str noString()
{
    return ostra_boxed_str {nullptr, 0};
}

namespace {

struct BytesOwner {
    std::shared_ptr<const void> keeper;
};

void releaseBytes(const Bytes* bytes)
{
    delete static_cast<BytesOwner*>(bytes->owner);
}

Bytes cloneBytes(const Bytes* bytes);

const ostra_bytes_vtable kBytesVtable {&cloneBytes, &releaseBytes};

Bytes cloneBytes(const Bytes* bytes)
{
    auto* owner = new BytesOwner {static_cast<const BytesOwner*>(bytes->owner)->keeper};
    return Bytes {bytes->start, bytes->len, owner, bytes->capacity, &kBytesVtable};
}

} // namespace

Bytes makeBytes(std::shared_ptr<const void> keeper, const uint8_t* start, size_t len)
{
    // Zero bytes are still "bytes", so the start must not be null.
    static const uint8_t empty = 0;
    if (!start && len == 0)
        start = &empty;
    auto* owner = new BytesOwner {std::move(keeper)};
    return Bytes {start, len, owner, len, &kBytesVtable};
}

Bytes makeBytes(std::string text)
{
    auto keeper = std::make_shared<const std::string>(std::move(text));
    const auto* start = reinterpret_cast<const uint8_t*>(keeper->data());
    const size_t len = keeper->size();
    return makeBytes(std::move(keeper), start, len);
}

void setError(ostra_error** err, std::string message, std::vector<std::string> causes)
{
    if (!err)
        return;
    try {
        auto* e = new ostra_error {std::move(message), std::move(causes)};
        ostra_error_free(*err); // a second failure in one call replaces the first
        *err = e;
    } catch (...) {
        // The caller must still learn that the call failed.
        if (!*err)
            *err = &outOfMemoryError;
    }
}

} // namespace ostra

extern "C" {

void ostra_boxed_str_free(char* ptr, size_t)
{
    std::free(ptr);
}

void ostra_boxed_mem_free(uint8_t* ptr, size_t)
{
    std::free(ptr);
}

Bytes ostra_bytes_clone(const Bytes* bytes)
{
    if (!bytes || !bytes->start || !bytes->vtable || !bytes->vtable->clone)
        return ostra::noBytes();
    return ostra::guarded(nullptr, ostra::noBytes(), [&] { return bytes->vtable->clone(bytes); });
}

void ostra_bytes_free(const Bytes* bytes)
{
    if (bytes && bytes->start && bytes->vtable && bytes->vtable->release)
        bytes->vtable->release(bytes);
}

ostra_boxed_str ostra_error_msg(const ostra_error* err)
{
    if (!err)
        return ostra::noString();
    return ostra::guarded(nullptr, ostra::noString(), [&] { return ostra::boxString(err->message); });
}

ostra_boxed_str ostra_error_msg_chain(const ostra_error* err)
{
    if (!err)
        return ostra::noString();
    return ostra::guarded(nullptr, ostra::noString(), [&] {
        std::string chain = err->message;
        for (const auto& cause : err->causes)
            chain += ": " + cause;
        return ostra::boxString(chain);
    });
}

void ostra_error_free(ostra_error* err)
{
    if (err != &ostra::outOfMemoryError)
        delete err;
}

} // extern "C"
