#pragma once

// Media types parsed as browsers parse them (WHATWG MIME Sniffing, "parse a
// MIME type", and Fetch, "extract a MIME type").

#include <optional>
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

    // A media type the engine names itself (lower case, no parameters).
    static Mime make(std::string_view type, std::string_view subtype);

    // The normal form: essence, then ";name=value" per parameter, values
    // quoted unless they are tokens.
    const std::string& string() const { return text_; }
    const std::string& essence() const { return essence_; }
    const std::string& type() const { return type_; }
    // Without the structured-syntax suffix ("svg" of "svg+xml").
    const std::string& subtype() const { return subtype_; }
    const std::string& fullSubtype() const { return fullSubtype_; }
    const std::optional<std::string>& suffix() const { return suffix_; }
    const std::vector<std::pair<std::string, std::string>>& parameters() const { return parameters_; }
    // Matched without regard to ASCII case; nothing when absent.
    const std::string* parameter(std::string_view name) const;
    const std::string* charset() const { return parameter("charset"); }

private:
    Mime(std::string type, std::string fullSubtype);
    void setParameter(std::string name, std::string value);
    void serialize();

    std::string text_;
    std::string essence_;
    std::string type_;
    std::string fullSubtype_;
    std::string subtype_;
    std::optional<std::string> suffix_;
    std::vector<std::pair<std::string, std::string>> parameters_;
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
