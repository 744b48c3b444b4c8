#include "foundation/utils/LogCommandBuilder.h"
#include "platform/Logger.h"
#include "platform/ShellQuoting.h"

#include <algorithm>

namespace vardun {

namespace {

// The journal fields platform/Logger writes. A category "Rules.Load" is also
// written as VARDUN_CATEGORY_PREFIX=Rules., because the journal matches
// whole values only.
using platform::kJournalCategoryField;
using platform::kJournalCategoryPrefixField;
using platform::kJournalIdentifierMatch;
using platform::kJournalSubsystemField;
// Fields beginning with "_" are the journal's own; no client can write one,
// so this match selects nothing.
constexpr const char* kNothingMatch = "_VARDUN_NO_ENTRY=1";

QString quoted(const QString& text)
{
    QString out = text;
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    out.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

// One conjunction of category conditions: equal to `exact` when set, else
// beginning with `prefix` (empty: any category).
struct Term {
    std::optional<QString> exact;
    QString prefix;
    bool operator==(const Term&) const = default;
};

std::optional<Term> conjoin(const Term& a, const Term& b)
{
    if (a.exact && b.exact && *a.exact != *b.exact)
        return std::nullopt;
    QString prefix;
    if (a.prefix.startsWith(b.prefix))
        prefix = a.prefix;
    else if (b.prefix.startsWith(a.prefix))
        prefix = b.prefix;
    else
        return std::nullopt;
    const auto exact = a.exact ? a.exact : b.exact;
    if (exact) {
        if (!exact->startsWith(prefix))
            return std::nullopt;
        return Term {exact, {}};
    }
    return Term {std::nullopt, prefix};
}

void appendUnique(std::vector<Term>& terms, Term term)
{
    if (std::find(terms.begin(), terms.end(), term) == terms.end())
        terms.push_back(std::move(term));
}

// The filter as a disjunction of terms; none where the filter gives no
// predicate, an empty list where no category can match it.
std::optional<std::vector<Term>> disjunction(const LogCommandBuilder::CategoryFilter& filter)
{
    using Kind = LogCommandBuilder::CategoryFilter::Kind;
    switch (filter.kind) {
    case Kind::exact:
        return std::vector<Term> {Term {filter.text, {}}};
    case Kind::prefix:
        return std::vector<Term> {Term {std::nullopt, filter.text}};
    case Kind::any: {
        std::optional<std::vector<Term>> out;
        for (const auto& member : filter.members) {
            auto terms = disjunction(member);
            if (!terms)
                continue;
            if (!out)
                out.emplace();
            for (auto& term : *terms)
                appendUnique(*out, std::move(term));
        }
        return out;
    }
    case Kind::all: {
        std::optional<std::vector<Term>> out;
        for (const auto& member : filter.members) {
            auto terms = disjunction(member);
            if (!terms)
                continue;
            if (!out) {
                out = std::move(terms);
                continue;
            }
            std::vector<Term> product;
            for (const auto& left : *out) {
                for (const auto& right : *terms) {
                    if (auto both = conjoin(left, right))
                        appendUnique(product, std::move(*both));
                }
            }
            out = std::move(product);
        }
        return out;
    }
    }
    return std::nullopt;
}

// The alternatives of field matches for one term. Prefixes are matched at
// dot boundaries: "Rules." is every category below "Rules"; "Rules" is the
// category "Rules" and those below it.
std::vector<QStringList> journalAlternatives(const Term& term)
{
    if (term.exact)
        return {{QLatin1String(kJournalCategoryField) + *term.exact}};
    if (term.prefix.isEmpty())
        return {{}};
    if (term.prefix.endsWith(QLatin1Char('.')))
        return {{QLatin1String(kJournalCategoryPrefixField) + term.prefix}};
    return {{QLatin1String(kJournalCategoryField) + term.prefix},
            {QLatin1String(kJournalCategoryPrefixField) + term.prefix + QLatin1Char('.')}};
}

QString journalOutput(LogCommandBuilder::Style style)
{
    using S = LogCommandBuilder::Style;
    switch (style) {
    case S::default_:
        return QStringLiteral("short-precise");
    case S::compact:
        return QStringLiteral("short-iso-precise");
    case S::json:
        return QStringLiteral("json-pretty");
    case S::ndjson:
        return QStringLiteral("json");
    case S::syslog:
        return QStringLiteral("short");
    }
    return QStringLiteral("short");
}

QString journalPriority(LogCommandBuilder::Level level)
{
    using L = LogCommandBuilder::Level;
    switch (level) {
    case L::default_:
        return QStringLiteral("notice");
    case L::info:
        return QStringLiteral("info");
    case L::debug:
        return QStringLiteral("debug");
    }
    return QStringLiteral("notice");
}

} // namespace

QString LogCommand::commandLine() const
{
    return platform::shellCommandLine(executable, arguments);
}

LogCommandBuilder::CategoryFilter LogCommandBuilder::CategoryFilter::matching(const QString& pattern)
{
    if (pattern.endsWith(QLatin1Char('*')))
        return prefix(pattern.chopped(1));
    return exact(pattern);
}

std::optional<QString> LogCommandBuilder::CategoryFilter::predicate() const
{
    switch (kind) {
    case Kind::exact:
        return QStringLiteral("category == ") + quoted(text);
    case Kind::prefix:
        return QStringLiteral("category BEGINSWITH ") + quoted(text);
    case Kind::all:
    case Kind::any: {
        QStringList parts;
        for (const auto& member : members) {
            if (auto part = member.predicate())
                parts << *part;
        }
        if (parts.isEmpty())
            return std::nullopt;
        if (parts.size() == 1)
            return parts.front();
        return QLatin1Char('(') + parts.join(kind == Kind::all ? QLatin1String(" AND ") : QLatin1String(" OR "))
               + QLatin1Char(')');
    }
    }
    return std::nullopt;
}

LogCommandBuilder::LogCommandBuilder(std::optional<QString> subsystem, std::optional<CategoryFilter> categoryFilter,
                                     std::optional<Style> style, std::optional<Level> level)
    : subsystem_(std::move(subsystem)), categoryFilter_(std::move(categoryFilter)), style_(style), level_(level)
{
}

LogCommandBuilder LogCommandBuilder::subsystem(std::optional<QString> value) const
{
    auto copy = *this;
    copy.subsystem_ = std::move(value);
    return copy;
}

LogCommandBuilder LogCommandBuilder::category(std::optional<CategoryFilter> value) const
{
    auto copy = *this;
    copy.categoryFilter_ = std::move(value);
    return copy;
}

LogCommandBuilder LogCommandBuilder::style(std::optional<Style> value) const
{
    auto copy = *this;
    copy.style_ = value;
    return copy;
}

LogCommandBuilder LogCommandBuilder::level(std::optional<Level> value) const
{
    auto copy = *this;
    copy.level_ = value;
    return copy;
}

std::optional<QString> LogCommandBuilder::predicate() const
{
    QStringList parts;
    if (subsystem_)
        parts << QStringLiteral("subsystem == ") + quoted(*subsystem_);
    if (categoryFilter_) {
        if (auto part = categoryFilter_->predicate())
            parts << *part;
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QLatin1String(" AND "));
}

QStringList LogCommandBuilder::journalMatches() const
{
    const auto terms = categoryFilter_ ? disjunction(*categoryFilter_) : std::nullopt;
    if (!subsystem_ && !terms)
        return {};
    QStringList base;
    if (subsystem_)
        base << QLatin1String(kJournalSubsystemField) + *subsystem_;
    if (terms && terms->empty())
        return base << QLatin1String(kNothingMatch);

    std::vector<QStringList> groups;
    for (const auto& term : terms ? *terms : std::vector<Term> {Term {}}) {
        for (const auto& alternative : journalAlternatives(term)) {
            QStringList group = base + alternative;
            if (group.isEmpty())
                group << QLatin1String(kJournalIdentifierMatch);
            if (std::find(groups.begin(), groups.end(), group) == groups.end())
                groups.push_back(group);
        }
    }
    QStringList out;
    for (const auto& group : groups) {
        if (!out.isEmpty())
            out << QStringLiteral("+");
        out << group;
    }
    return out;
}

LogCommand LogCommandBuilder::build() const
{
    LogCommand command {QStringLiteral("journalctl"), {QStringLiteral("--follow"), QStringLiteral("--lines=0")}};
    if (style_)
        command.arguments << QStringLiteral("--output=") + journalOutput(*style_);
    if (level_)
        command.arguments << QStringLiteral("--priority=") + journalPriority(*level_);
    command.arguments << journalMatches();
    return command;
}

} // namespace vardun
