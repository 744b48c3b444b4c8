#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostra {

// One part of a multipart body.
struct MultipartPart {
    // Content-Disposition name (name* when given), "" when the part has none.
    std::string name;
    // Content-Disposition filename*, else filename; present but possibly
    // empty when the part has the parameter (an empty file input sends "").
    std::optional<std::string> filename;
    // The part's Content-Type value as written, trimmed.
    std::optional<std::string> contentType;
    // A field rather than a file: the part has no filename, and its bytes look
    // like text (looksLikeText) or its content type is textual (text/*, JSON,
    // XML, +json, +xml, JavaScript). Such bytes are not necessarily UTF-8:
    // decode them with decodeText(content, Mime::parse(type)->charset()).
    // Parts with a filename are files and stay bytes, so saving them writes
    // exactly what was sent.
    bool isText = false;
    // Not owned: a view into the body given to parseMultipart, valid while
    // that buffer lives. The body's owner can then share each part's bytes
    // (a Bytes record over the same buffer) instead of copying them.
    std::string_view content;
};

// The parts of a multipart body (RFC 2046, RFC 7578), in body order.
//
// `boundary` is the Content-Type parameter (surrounding double quotes are
// tolerated). A delimiter is "--boundary" at the start of a line, followed by
// optional spaces or tabs and a line break (CRLF or a bare LF), or by "--"
// for the close delimiter; the line break before a delimiter belongs to it.
// The preamble before the first delimiter and the epilogue after the close
// delimiter are ignored. A body cut before its close delimiter (or inside
// the last delimiter line) gives the parts seen so far, the last one running
// to the end of the body. A part without a blank line after its headers has
// empty content.
//
// Names, filenames and content types are always UTF-8: quoted values lose
// their quotes, and a backslash escapes only '"' and '\\' (so a Windows path
// such as "C:\dir\a.txt" survives); RFC 5987 values (filename*=UTF-8''...,
// also ISO-8859-1) win over the plain parameter and are ignored when they
// cannot be decoded; other bytes that are not UTF-8 become U+FFFD.
//
// nullopt when the boundary is empty, no delimiter for it appears, or no part
// follows (only a close delimiter). At most kMaxMultipartParts parts are
// returned; the rest of a hostile body is ignored.
constexpr size_t kMaxMultipartParts = 10000;

inline constexpr size_t kMaxBoundaryLength = 70;

std::optional<std::vector<MultipartPart>> parseMultipart(std::string_view body, std::string_view boundary);

} // namespace ostra
