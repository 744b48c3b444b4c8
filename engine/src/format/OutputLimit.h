#pragma once

// Pretty printing multiplies text: every line gains its indentation, so a
// small document nested deep enough could come out as gigabytes (600 KB of
// JSON, 512 levels deep at 16 columns a level, printed as 1.6 GB). Every
// printer measures its output against this limit as it grows, and fails
// once the limit would be passed rather than finish the text.

#include <cstddef>

namespace ostra {

class OutputLimit {
public:
    // At least 64 MiB, and beyond that 8 bytes out for every byte in: room
    // to indent any sensible document, even compact text of short values
    // a few dozen levels deep, while a hostile one is refused after a
    // bounded amount of memory and work.
    static constexpr size_t kFloorBytes = size_t(64) * 1024 * 1024;
    static constexpr size_t kBytesPerInputByte = 8;

    explicit OutputLimit(size_t inputBytes);

    size_t bytes() const { return bytes_; }
    // Throws EngineFailure ("formatted text would exceed N bytes") when
    // `size` bytes written plus `more` to come would be past the limit.
    void check(size_t size, size_t more = 0) const;

private:
    size_t bytes_;
};

} // namespace ostra
