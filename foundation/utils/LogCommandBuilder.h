#pragma once

#include "foundation/settings_keys/RawValueEnum.h"
#include "platform/ShellQuoting.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace vardun {

// A command line: the program and its arguments, one element per argument,
// unquoted (ready for QProcess).
struct LogCommand {
    QString executable;
    QStringList arguments;

    // The whole command for a POSIX shell: every word quoted where needed, so
    // that pasting it runs exactly `executable` with `arguments`.
    QString commandLine() const;

    bool operator==(const LogCommand&) const = default;
};

using platform::shellQuoted;

// Describes which log records to follow (subsystem, categories, output
// style, level) and builds the command that follows them live. The records
// are Vardun's journal entries (platform/Logger), so the command is
// `journalctl --follow`; `predicate()` keeps the filter in the notation of
// the unified log, which is how the menus describe it. Builds only, runs
// nothing. See docs/foundation.md for how each option maps to journalctl.
class LogCommandBuilder {
public:
    // `default_` is the style and level named "default".
    enum class Style { default_, compact, json, ndjson, syslog };
    enum class Level { default_, info, debug };

    // Which categories to match; `all` and `any` hold their members in order.
    struct CategoryFilter {
        enum class Kind { exact, prefix, all, any };

        Kind kind = Kind::exact;
        QString text;                        // exact, prefix
        std::vector<CategoryFilter> members; // all, any

        static CategoryFilter exact(QString text) { return {Kind::exact, std::move(text), {}}; }
        static CategoryFilter prefix(QString text) { return {Kind::prefix, std::move(text), {}}; }
        template <class... Filters>
        static CategoryFilter all(Filters... filters)
        {
            return {Kind::all, {}, std::vector<CategoryFilter> {std::move(filters)...}};
        }
        template <class... Filters>
        static CategoryFilter any(Filters... filters)
        {
            return {Kind::any, {}, std::vector<CategoryFilter> {std::move(filters)...}};
        }
        static CategoryFilter allOf(std::vector<CategoryFilter> filters) { return {Kind::all, {}, std::move(filters)}; }
        static CategoryFilter anyOf(std::vector<CategoryFilter> filters) { return {Kind::any, {}, std::move(filters)}; }

        // "Rules.*" is the prefix "Rules."; any other pattern is exact. Only
        // one trailing star is taken off; a star elsewhere is a character.
        static CategoryFilter matching(const QString& pattern);

        // The unified-log predicate, or none for an `all`/`any` whose
        // members all give none.
        std::optional<QString> predicate() const;

        bool operator==(const CategoryFilter&) const = default;
    };

    LogCommandBuilder() = default;
    LogCommandBuilder(std::optional<QString> subsystem, std::optional<CategoryFilter> categoryFilter = std::nullopt,
                      std::optional<Style> style = std::nullopt, std::optional<Level> level = std::nullopt);

    const std::optional<QString>& subsystem() const { return subsystem_; }
    const std::optional<Style>& style() const { return style_; }
    const std::optional<Level>& level() const { return level_; }
    const std::optional<CategoryFilter>& categoryFilter() const { return categoryFilter_; }

    // Copies with one field replaced; none clears it.
    LogCommandBuilder subsystem(std::optional<QString> value) const;
    LogCommandBuilder category(std::optional<CategoryFilter> value) const;
    LogCommandBuilder style(std::optional<Style> value) const;
    LogCommandBuilder level(std::optional<Level> value) const;

    // The filter in the unified log's predicate notation, e.g.
    // subsystem == "com.vardunapp.Vardun" AND category BEGINSWITH "Rules.".
    std::optional<QString> predicate() const;

    // The journalctl matches that select the same records as predicate():
    // field matches, groups separated by "+". Empty without a predicate.
    QStringList journalMatches() const;

    // journalctl --follow --lines=0 [--output=...] [--priority=...] [matches].
    LogCommand build() const;

    bool operator==(const LogCommandBuilder&) const = default;

private:
    std::optional<QString> subsystem_;
    std::optional<CategoryFilter> categoryFilter_;
    std::optional<Style> style_;
    std::optional<Level> level_;
};

template <>
struct RawValues<LogCommandBuilder::Style> {
    using S = LogCommandBuilder::Style;
    static constexpr std::array<std::pair<S, const char*>, 5> cases {{
        {S::default_, "default"},
        {S::compact, "compact"},
        {S::json, "json"},
        {S::ndjson, "ndjson"},
        {S::syslog, "syslog"},
    }};
};

template <>
struct RawValues<LogCommandBuilder::Level> {
    using L = LogCommandBuilder::Level;
    static constexpr std::array<std::pair<L, const char*>, 3> cases {{
        {L::default_, "default"},
        {L::info, "info"},
        {L::debug, "debug"},
    }};
};

} // namespace vardun
