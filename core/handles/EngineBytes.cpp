#include "core/handles/EngineBytes.h"

#include <cstring>

namespace vardun {

namespace {

constexpr size_t kCopiedUpTo = 14;

struct Copy {
    char bytes[kCopiedUpTo];
};

} // namespace

EngineBytes EngineBytes::take(Bytes record)
{
    EngineBytes out;
    if (!record.start)
        return out;
    if (record.len <= kCopiedUpTo) {
        auto copy = std::make_shared<Copy>();
        if (record.len)
            std::memcpy(copy->bytes, record.start, record.len);
        ostra_bytes_free(&record);
        out.data_ = copy->bytes;
        out.size_ = static_cast<qsizetype>(record.len);
        out.owner_ = std::move(copy);
        return out;
    }
    auto held = std::shared_ptr<Bytes>(new Bytes(record), [](Bytes* b) {
        ostra_bytes_free(b);
        delete b;
    });
    out.data_ = reinterpret_cast<const char*>(held->start);
    out.size_ = static_cast<qsizetype>(held->len);
    out.shared_ = true;
    out.owner_ = std::move(held);
    return out;
}

} // namespace vardun
