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

struct TextRange {
    qsizetype start = 0;
    qsizetype length = 0;
    qsizetype end() const { return start + length; }
    bool operator==(const TextRange&) const = default;
};

struct ParsedURL {
    QString url;
    std::vector<TextRange> pathSegmentRanges;
    std::vector<TextRange> queryKeyRanges;

    // Nothing for text that is not an absolute URL with the scheme "http" or
    // "https" (lower case).
    static std::optional<ParsedURL> parse(const QString& url, bool sortsQuery, bool decodesPercentEncoding);
};

} // namespace vardun
