#include "url_viewer/ParsedURL.h"

#include "core/flows/PercentEncoding.h"

#include <QRegularExpression>

#include <algorithm>

namespace vardun {

namespace {

struct QueryItem {
    qsizetype offset = 0;
    QString key;
    std::optional<QString> value;
    bool hasEqualSign = false;
};

struct Components {
    QString prefix;
    std::optional<URLTextRange> pathRange;
    std::vector<URLTextRange> pathSegmentRanges;
    bool hasQuery = false;
    std::vector<QueryItem> queryItems;
    std::vector<URLTextRange> queryKeyRanges;
    std::optional<QString> fragment;
};

// The whole text must match: with "$" a line break ending a fragment would
// be left out of every piece, and the rebuilt text would lose it.
const QRegularExpression& urlPattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\A(https?)://([^/?#]+)(/[^?#]*)?(?:\\?([^#]*))?(#.*)?\\z"),
                                            QRegularExpression::DotMatchesEverythingOption);
    return pattern;
}

const QRegularExpression& pathSegmentPattern()
{
    static const QRegularExpression pattern(QStringLiteral("[^/]+"));
    return pattern;
}

const QRegularExpression& queryItemPattern()
{
    static const QRegularExpression pattern(QStringLiteral("(?:^|&)([^&=]*)(?:=([^&]*))?"));
    return pattern;
}

URLTextRange capturedRange(const QRegularExpressionMatch& match, int group, qsizetype base = 0)
{
    return {base + match.capturedStart(group), match.capturedLength(group)};
}

bool took(const QRegularExpressionMatch& match, int group)
{
    return match.capturedStart(group) >= 0;
}

std::optional<Components> components(const QString& input)
{
    const QRegularExpressionMatch match = urlPattern().match(input);
    if (!match.hasMatch())
        return std::nullopt;
    Components parts;
    parts.prefix = match.captured(1) + QStringLiteral("://") + match.captured(2);
    if (took(match, 3)) {
        const URLTextRange path = capturedRange(match, 3);
        parts.pathRange = path;
        auto segments = pathSegmentPattern().globalMatch(input.mid(path.start, path.length));
        while (segments.hasNext())
            parts.pathSegmentRanges.push_back(capturedRange(segments.next(), 0, path.start));
    }
    parts.hasQuery = took(match, 4);
    if (parts.hasQuery && match.capturedLength(4) > 0) {
        const qsizetype queryStart = match.capturedStart(4);
        // After the empty item in front of a leading "&" the matcher goes on
        // with a non-empty match at the same place, so each parameter comes
        // out once.
        auto items = queryItemPattern().globalMatch(match.captured(4));
        qsizetype offset = 0;
        while (items.hasNext()) {
            const QRegularExpressionMatch item = items.next();
            QueryItem queryItem;
            queryItem.offset = offset++;
            queryItem.key = item.captured(1);
            queryItem.hasEqualSign = took(item, 2);
            if (queryItem.hasEqualSign)
                queryItem.value = item.captured(2);
            if (!queryItem.key.isEmpty())
                parts.queryKeyRanges.push_back(capturedRange(item, 1, queryStart));
            parts.queryItems.push_back(std::move(queryItem));
        }
    }
    if (took(match, 5))
        parts.fragment = match.captured(5);
    return parts;
}

} // namespace

std::optional<ParsedURL> ParsedURL::parse(const QString& url, bool sortsQuery, bool decodesPercentEncoding)
{
    auto parts = components(url);
    if (!parts)
        return std::nullopt;
    if (!sortsQuery && !decodesPercentEncoding)
        return ParsedURL {url, std::move(parts->pathSegmentRanges), std::move(parts->queryKeyRanges)};

    const auto decoded = [decodesPercentEncoding](const QString& text) {
        return decodesPercentEncoding ? urlQueryPartPercentDecode(text) : text;
    };
    ParsedURL result;
    QString& text = result.url;
    const auto appendRecording = [&text](const QString& piece, std::vector<URLTextRange>& ranges) {
        ranges.push_back({text.size(), piece.size()});
        text += piece;
    };

    text += parts->prefix;
    if (parts->pathRange) {
        qsizetype position = parts->pathRange->start;
        for (const URLTextRange& segment : parts->pathSegmentRanges) {
            text += QStringView(url).sliced(position, segment.start - position);
            appendRecording(decoded(url.mid(segment.start, segment.length)), result.pathSegmentRanges);
            position = segment.end();
        }
        text += QStringView(url).sliced(position, parts->pathRange->end() - position);
    }
    if (parts->hasQuery) {
        text += QLatin1Char('?');
        std::vector<QueryItem> items = std::move(parts->queryItems);
        if (sortsQuery) {
            // Stable, so keys that compare equal keep the URL's order.
            std::stable_sort(items.begin(), items.end(), [](const QueryItem& a, const QueryItem& b) {
                return QString::compare(a.key, b.key, Qt::CaseInsensitive) < 0;
            });
        }
        bool first = true;
        for (const QueryItem& item : items) {
            if (!first)
                text += QLatin1Char('&');
            first = false;
            const QString key = decoded(item.key);
            if (!key.isEmpty())
                appendRecording(key, result.queryKeyRanges);
            if (item.hasEqualSign) {
                text += QLatin1Char('=');
                const QString value = item.value.value_or(QString());
                if (!value.isEmpty())
                    text += decoded(value);
            }
        }
    }
    if (parts->fragment)
        text += *parts->fragment;
    return result;
}

} // namespace vardun
