#pragma once

// What every C entry point shares: boxed strings, shared byte records, the
// error slot, and the guard that keeps exceptions inside the engine.

#include "ostra.h"

#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ostra_error {
    std::string message;
    std::vector<std::string> causes; // outermost first
};

namespace ostra {

// An engine failure with a message and its causes; the guard turns it into
// the error slot.
class EngineFailure : public std::exception {
public:
    explicit EngineFailure(std::string message, std::vector<std::string> causes = {})
        : message_(std::move(message)), causes_(std::move(causes))
    {
    }
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const { return message_; }
    const std::vector<std::string>& causes() const { return causes_; }

private:
    std::string message_;
    std::vector<std::string> causes_;
};

// Owned: free with ostra_boxed_str_free. Never fails for want of memory:
// that escapes as std::bad_alloc to the guard.
ostra_boxed_str boxString(std::string_view text);
ostra_boxed_str noString();

// A Bytes record over bytes kept alive by `keeper` (any shared owner of the
// memory that `start` points into).
Bytes makeBytes(std::shared_ptr<const void> keeper, const uint8_t* start, size_t len);
// A Bytes record owning a copy of the text.
Bytes makeBytes(std::string text);
inline Bytes noBytes()
{
    return Bytes {nullptr, 0, nullptr, 0, nullptr};
}

void setError(ostra_error** err, std::string message, std::vector<std::string> causes = {});

// A caller's (pointer, length) as text; a null pointer reads as no text.
inline std::string_view textOf(const uint8_t* text, size_t len)
{
    return text ? std::string_view(reinterpret_cast<const char*>(text), len) : std::string_view();
}

// Text handed out by reference: the caller reads it while the engine keeps
// it. No text is a null pointer.
inline ostra_str_ref noStrRef()
{
    return ostra_str_ref {nullptr, 0};
}
inline ostra_str_ref strRef(std::string_view text)
{
    return ostra_str_ref {text.data(), text.size()};
}
template <class Text>
ostra_str_ref strRef(const std::optional<Text>& text)
{
    return text ? strRef(std::string_view(*text)) : noStrRef();
}

// Runs `body` and answers its result; any exception becomes the error slot
// (or, without a slot, is swallowed) and `fallback` is answered.
template <class F, class R>
R guarded(ostra_error** err, R fallback, F&& body) noexcept
{
    try {
        return body();
    } catch (const EngineFailure& e) {
        setError(err, e.message(), e.causes());
    } catch (const std::bad_alloc&) {
        setError(err, "out of memory");
    } catch (const std::exception& e) {
        setError(err, std::string("internal engine error: ") + e.what());
    } catch (...) {
        setError(err, "internal engine error");
    }
    return fallback;
}

template <class F>
void guardedVoid(ostra_error** err, F&& body) noexcept
{
    guarded(err, 0, [&] {
        body();
        return 0;
    });
}

} // namespace ostra
