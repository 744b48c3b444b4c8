#pragma once

// Media types parsed as browsers parse them (WHATWG MIME Sniffing, "parse a
// MIME type", and Fetch, "extract a MIME type").

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostra {

class Mime {
public:
    // Parameters beyond this many are dropped; a Content-Type needs a few.
    static constexpr size_t kMaxParameters = 32;

    // One media type. Type, subtype and parameter names are folded to lower
    // case; the first of repeated parameters wins; parameters that are not
    // token=value are skipped. Bytes that are not UTF-8 are read as
    // ISO 8859-1 first. Nothing when there is no valid type/subtype.
    static std::optional<Mime> parse(std::string_view text);

    // The media type of a message with these Content-Type values (each
    // possibly a comma-separated list): the last one that parses and is not
    // "*/*", keeping an earlier charset when the essence did not change.
    static std::optional<Mime> extract(const std::vector<std::string_view>& contentTypeValues);
    static std::optional<Mime> extract(std::span<const std::string_view> contentTypeValues);

    // A media type the engine names itself (lower case, no parameters).
    static Mime make(std::string_view type, std::string_view subtype);

    Mime(const Mime&) = default;
    Mime& operator=(const Mime&) = default;
    // A moved-from type is empty: its lengths would otherwise reach past
    // the bytes it gave away.
    Mime(Mime&& other) noexcept
        : data_(std::move(other.data_))
        , textLength_(std::exchange(other.textLength_, 0))
        , essenceLength_(std::exchange(other.essenceLength_, 0))
        , slash_(std::exchange(other.slash_, 0))
        , plus_(std::exchange(other.plus_, 0))
    {
        other.data_.clear();
    }
    Mime& operator=(Mime&& other) noexcept
    {
        if (this != &other) {
            data_ = std::move(other.data_);
            other.data_.clear();
            textLength_ = std::exchange(other.textLength_, 0);
            essenceLength_ = std::exchange(other.essenceLength_, 0);
            slash_ = std::exchange(other.slash_, 0);
            plus_ = std::exchange(other.plus_, 0);
        }
        return *this;
    }

    // One parameter, viewing the Mime (valid while it lives).
    struct Parameter {
        std::string_view name;
        std::string_view value;
    };

    // The normal form: essence, then ";name=value" per parameter, values
    // quoted unless they are tokens.
    std::string_view string() const { return std::string_view(data_.data(), textLength_); }
    std::string_view essence() const { return std::string_view(data_.data(), essenceLength_); }
    std::string_view type() const { return std::string_view(data_.data(), slash_); }
    // Without the structured-syntax suffix ("svg" of "svg+xml").
    std::string_view subtype() const { return part(slash_ + 1, plus_ ? plus_ : essenceLength_); }
    std::string_view fullSubtype() const { return part(slash_ + 1, essenceLength_); }
    std::optional<std::string_view> suffix() const
    {
        if (!plus_)
            return std::nullopt;
        return part(plus_ + 1, essenceLength_);
    }
    std::vector<Parameter> parameters() const;
    // Matched without regard to ASCII case; nothing when absent.
    std::optional<std::string_view> parameter(std::string_view name) const;
    std::optional<std::string_view> charset() const { return parameter("charset"); }

private:
    // Offsets into data_.
    struct ParameterSlice {
        uint32_t name;
        uint32_t nameLength;
        uint32_t value;
        uint32_t valueLength;
    };

    Mime() = default;
    // Lower-case type and subtype; parameters as they are to be kept.
    void assemble(std::string_view type, std::string_view fullSubtype, const std::vector<Parameter>& parameters);
    void setParameter(std::string_view name, std::string_view value);
    size_t parameterCount() const;
    ParameterSlice parameterSlice(size_t index) const;
    std::string_view part(uint32_t begin, uint32_t end) const
    {
        return std::string_view(data_.data() + begin, end - begin);
    }

    // The normal form, then the values that need escapes there, as they
    // read unescaped.
    // The text, then the escaped values' unescaped copies; with parameters,
    // their slices and their count after that (one allocation, where a list
    // of slices of its own would be another in every recorded message).
    std::string data_;
    // Empty unless there are parameters.
    uint32_t textLength_ = 0;
    uint32_t essenceLength_ = 0;
    uint32_t slash_ = 0;
    uint32_t plus_ = 0; // 0: no suffix
};

} // namespace ostra

// The C handle over an engine media type; kept texts point into it, so the
// Mime never moves once the handle is made.
struct ostra_mime {
    const ostra::Mime mime;
};

namespace ostra {

// Owned: free with ostra_mime_free.
ostra_mime* makeMimeHandle(Mime mime);

} // namespace ostra
