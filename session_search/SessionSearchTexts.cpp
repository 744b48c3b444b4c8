#include "session_search/SessionSearchTexts.h"

#include "session_search/model/SessionSearchManager.h"
#include "ui_common/CutPasteNotice.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace vardun {

SessionSearchStatePage sessionSearchStatePage(const SessionSearchState& state)
{
    using Kind = SessionSearchState::Kind;
    using Symbol = SessionSearchStatePage::Symbol;
    switch (state.kind) {
    case Kind::idle:
        return {Symbol::none, std::nullopt, QStringLiteral("Enter a search term to begin")};
    case Kind::searching: {
        const auto percent = static_cast<long long>(std::trunc(state.progress * 100));
        return {Symbol::none, state.progress, QStringLiteral("Searching… %1%").arg(percent)};
    }
    case Kind::completed:
        if (state.resultCount > 0)
            return {};
        return {Symbol::magnifier, std::nullopt, QStringLiteral("No results found")};
    case Kind::cancelled:
        return {Symbol::none, std::nullopt, QStringLiteral("Search cancelled")};
    case Kind::failed:
        return {Symbol::warning, std::nullopt, state.message};
    }
    return {};
}

QString sessionSearchCountText(const SessionSearchState& state, const QLocale& locale)
{
    const int64_t count = state.kind == SessionSearchState::Kind::completed ? state.resultCount : 0;
    if (count == 1)
        return QStringLiteral("1 match found");
    const QString number = locale.toString(static_cast<qlonglong>(count));
    if (count >= SessionSearchLimits().total)
        return number + QStringLiteral("+ matches found");
    return number + QStringLiteral(" matches found");
}

QString sessionSearchCutPasteNotice(int limit, const QLocale& locale)
{
    return cutPasteNoticeText(limit, locale);
}

bool sessionSearchCountBarShown(const SessionSearchState& state)
{
    return state.kind == SessionSearchState::Kind::completed && state.resultCount > 0;
}

QString sessionSearchScopeLabel(std::optional<FlowSearchScope> scope)
{
    static const std::vector<std::pair<FlowSearchScope, const char*>> labels {
        {FlowSearchScope::url, "URL"},
        {FlowSearchScope::requestHeader, "Request Header"},
        {FlowSearchScope::requestBody, "Request Body"},
        {FlowSearchScope::responseHeader, "Response Header"},
        {FlowSearchScope::responseBody, "Response Body"},
        {FlowSearchScope::webSocket, "WebSocket"}};
    if (!scope)
        return {};
    for (const auto& [option, label] : labels) {
        if (scope->contains(option))
            return QString::fromLatin1(label);
    }
    return {};
}

QString sessionSearchPathBadge(int64_t matchCount)
{
    QString text = QString::number(matchCount);
    if (matchCount >= SessionSearchLimits().perFlow)
        text += QLatin1Char('+');
    return text;
}

QString sessionSearchShowMoreText(int64_t remaining)
{
    return QStringLiteral("Show %1 more %2").arg(remaining).arg(remaining == 1 ? "match" : "matches");
}

SessionSearchPathRuns sessionSearchPathRuns(const QString& pathAndQuery)
{
    if (pathAndQuery.isEmpty())
        return {QStringLiteral("/"), {}};
    const qsizetype mark = pathAndQuery.indexOf(QLatin1Char('?'));
    if (mark < 0)
        return {pathAndQuery, {}};
    return {pathAndQuery.left(mark), pathAndQuery.mid(mark)};
}

namespace {

bool isContinuationByte(const QByteArray& utf8, qsizetype at)
{
    return at > 0 && at < utf8.size() && (static_cast<unsigned char>(utf8[at]) & 0xC0) == 0x80;
}

// The start of the character that byte `at` lies in.
qsizetype characterStart(const QByteArray& utf8, qsizetype at)
{
    while (isContinuationByte(utf8, at))
        --at;
    return at;
}

// The end of the character that byte `at` lies in.
qsizetype characterEnd(const QByteArray& utf8, qsizetype at)
{
    while (isContinuationByte(utf8, at))
        ++at;
    return at;
}

} // namespace

SessionSearchMatchRuns sessionSearchMatchRuns(const QString& context, int64_t start, int64_t end)
{
    const QByteArray utf8 = context.toUtf8();
    const auto length = static_cast<int64_t>(utf8.size());
    const auto s = characterStart(utf8, static_cast<qsizetype>(std::clamp<int64_t>(start, 0, length)));
    const auto e = std::max(s, characterEnd(utf8, static_cast<qsizetype>(std::clamp<int64_t>(end, 0, length))));
    return {QString::fromUtf8(utf8.left(s)), QString::fromUtf8(utf8.mid(s, e - s)), QString::fromUtf8(utf8.mid(e))};
}

} // namespace vardun
