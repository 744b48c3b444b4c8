#include "call/ReferenceResolution.h"

#include "text/Ascii.h"

#include <optional>

namespace ostra::call {

namespace {

struct Parts {
    std::optional<std::string_view> scheme;
    std::optional<std::string_view> authority;
    std::string_view path;
    std::optional<std::string_view> query;
    std::optional<std::string_view> fragment;
};

bool isSchemeChar(char ch)
{
    return isAsciiAlphanumeric(ch) || ch == '+' || ch == '-' || ch == '.';
}

// RFC 3986, appendix B.
Parts split(std::string_view text)
{
    Parts parts;
    const size_t colon = text.find_first_of(":/?#");
    if (colon != std::string_view::npos && colon > 0 && text[colon] == ':' && isAsciiAlpha(text[0])) {
        bool valid = true;
        for (size_t i = 1; i < colon; ++i)
            valid = valid && isSchemeChar(text[i]);
        if (valid) {
            parts.scheme = text.substr(0, colon);
            text.remove_prefix(colon + 1);
        }
    }
    if (text.substr(0, 2) == "//") {
        text.remove_prefix(2);
        const size_t end = std::min(text.find_first_of("/?#"), text.size());
        parts.authority = text.substr(0, end);
        text.remove_prefix(end);
    }
    const size_t hash = text.find('#');
    if (hash != std::string_view::npos) {
        parts.fragment = text.substr(hash + 1);
        text = text.substr(0, hash);
    }
    const size_t question = text.find('?');
    if (question != std::string_view::npos) {
        parts.query = text.substr(question + 1);
        text = text.substr(0, question);
    }
    parts.path = text;
    return parts;
}

// RFC 3986, 5.2.3.
std::string merge(const Parts& base, std::string_view referencePath)
{
    // Built by appending: GCC 12 at -O3 takes the operator+ form for an
    // overlapping copy.
    std::string merged;
    if (base.authority && base.path.empty()) {
        merged = "/";
    } else {
        const size_t slash = base.path.rfind('/');
        if (slash != std::string_view::npos)
            merged.assign(base.path.substr(0, slash + 1));
    }
    merged.append(referencePath);
    return merged;
}

} // namespace

std::string removeDotSegments(std::string_view input)
{
    std::string output;
    while (!input.empty()) {
        if (input.substr(0, 3) == "../") {
            input.remove_prefix(3);
        } else if (input.substr(0, 2) == "./") {
            input.remove_prefix(2);
        } else if (input.substr(0, 3) == "/./") {
            input.remove_prefix(2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.substr(0, 4) == "/../" || input == "/..") {
            input = input.size() == 3 ? std::string_view("/") : input.substr(3);
            const size_t slash = output.rfind('/');
            output.erase(slash == std::string::npos ? 0 : slash);
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            // The first segment, with its leading "/" if any, moves over.
            const size_t end = input.find('/', 1);
            const size_t len = end == std::string_view::npos ? input.size() : end;
            output.append(input.substr(0, len));
            input.remove_prefix(len);
        }
    }
    return output;
}

std::string resolveReference(std::string_view baseText, std::string_view referenceText)
{
    const Parts base = split(baseText);
    const Parts ref = split(referenceText);

    std::optional<std::string_view> scheme;
    std::optional<std::string_view> authority;
    std::string path;
    std::optional<std::string_view> query;
    if (ref.scheme) {
        scheme = ref.scheme;
        authority = ref.authority;
        path = removeDotSegments(ref.path);
        query = ref.query;
    } else {
        scheme = base.scheme;
        if (ref.authority) {
            authority = ref.authority;
            path = removeDotSegments(ref.path);
            query = ref.query;
        } else {
            authority = base.authority;
            if (ref.path.empty()) {
                path = std::string(base.path);
                query = ref.query ? ref.query : base.query;
            } else {
                path = removeDotSegments(ref.path.front() == '/' ? std::string(ref.path) : merge(base, ref.path));
                query = ref.query;
            }
        }
    }

    // RFC 3986, 5.3.
    std::string out;
    if (scheme) {
        out.append(*scheme);
        out.push_back(':');
    }
    if (authority) {
        out.append("//");
        out.append(*authority);
    }
    out.append(path);
    if (query) {
        out.push_back('?');
        out.append(*query);
    }
    if (ref.fragment) {
        out.push_back('#');
        out.append(*ref.fragment);
    }
    return out;
}

} // namespace ostra::call
