#include "core/text/QuickQuerySuggestion.h"

#include "ostra.h"

#include <QByteArray>

#include <array>

namespace vardun {

namespace {

constexpr uint32_t kFieldRecord = OSTRA_QUICK_QUERY_SUGGESTION_FIELD;
constexpr uint32_t kCommandRecord = OSTRA_QUICK_QUERY_SUGGESTION_COMMAND;

// field_kind counts from 1 in this order; each name must land on the C
// header's value, so reordering either side fails the build.
constexpr std::array kFieldKinds {QuickQueryFieldSuggestionKind::text, QuickQueryFieldSuggestionKind::pair,
                                  QuickQueryFieldSuggestionKind::size, QuickQueryFieldSuggestionKind::numeric};
static_assert(kFieldKinds[OSTRA_QUICK_QUERY_FIELD_FORM_TEXT - 1] == QuickQueryFieldSuggestionKind::text);
static_assert(kFieldKinds[OSTRA_QUICK_QUERY_FIELD_FORM_PAIR - 1] == QuickQueryFieldSuggestionKind::pair);
static_assert(kFieldKinds[OSTRA_QUICK_QUERY_FIELD_FORM_SIZE - 1] == QuickQueryFieldSuggestionKind::size);
static_assert(kFieldKinds[OSTRA_QUICK_QUERY_FIELD_FORM_NUMERIC - 1] == QuickQueryFieldSuggestionKind::numeric);

} // namespace

std::vector<QuickQuerySuggestion> QuickQuerySuggestion::fromRecords(const ostra_quick_query_suggestion* records,
                                                                    size_t count)
{
    std::vector<QuickQuerySuggestion> out;
    if (!records)
        return out;
    for (size_t i = 0; i < count; ++i) {
        const ostra_quick_query_suggestion& r = records[i];
        if (r.kind == kFieldRecord) {
            const auto field = parsedQuickQueryField(r.field);
            if (r.field_kind >= 1 && r.field_kind <= kFieldKinds.size() && field)
                out.push_back(QuickQuerySuggestion::field({kFieldKinds[r.field_kind - 1], *field}));
        } else if (r.kind == kCommandRecord) {
            if (const auto command = parsedQuickQueryCommand(r.command))
                out.push_back(QuickQuerySuggestion::command(*command));
        }
    }
    return out;
}

std::vector<QuickQuerySuggestion> QuickQuerySuggestion::suggestions(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    ostra_quick_query_suggestion_vec vec = ostra_quick_query_suggestions(
        reinterpret_cast<const uint8_t*>(utf8.constData()), static_cast<size_t>(utf8.size()));
    std::vector<QuickQuerySuggestion> out = fromRecords(vec.ptr, vec.len);
    ostra_quick_query_suggestions_free(&vec);
    return out;
}

} // namespace vardun
