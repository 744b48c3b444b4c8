#pragma once

// An absolute http or https URL split into the pieces the URL viewer
// colours (path segments and non-empty query keys), optionally rebuilt with
// the query sorted and the parts percent-decoded. Plain text in, plain text
// out: nothing is normalised that was not asked for. Ranges are UTF-16
// offsets into `url`, the positions a text document uses.

#include <QString>

#include <optional>
#include <vector>

namespace vardun {

// A run of a URL text, in UTF-16 units.
struct URLTextRange {
    qsizetype start = 0;
    qsizetype length = 0;
    qsizetype end() const { return start + length; }
    bool operator==(const URLTextRange&) const = default;
};

struct ParsedURL {
    QString url;
    std::vector<URLTextRange> pathSegmentRanges;
    std::vector<URLTextRange> queryKeyRanges;

    // Nothing for text that is not an absolute URL with the scheme "http" or
    // "https" (lower case).
    static std::optional<ParsedURL> parse(const QString& url, bool sortsQuery, bool decodesPercentEncoding);
};

} // namespace vardun
