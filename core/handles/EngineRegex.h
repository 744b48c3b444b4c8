#pragma once

#include "core/handles/FFIRepresentation.h"
#include "ostra.h"

#include <QByteArray>
#include <QDebug>
#include <QString>
#include <QtGlobal>

#include <initializer_list>
#include <optional>

namespace vardun {

class RawString;

// A regular expression compiled by the engine (PCRE2 syntax). Immutable:
// one may be matched from several threads at once, and callers share it
// (std::shared_ptr) for the life of a filter or search.
//
// Matching has no failure: a match the engine gives up on (its backtracking
// limits) is no match.
class EngineRegex : public FFIRepresentation<ostra_regex> {
public:
    // A set of option bits; bit k is the engine's configuration byte k.
    struct Options {
        qint64 rawValue = 0;

        constexpr Options() = default;
        constexpr explicit Options(qint64 raw) : rawValue(raw) {}
        // The union of the members.
        constexpr Options(std::initializer_list<Options> members)
        {
            for (Options m : members)
                rawValue |= m.rawValue;
        }

        static const Options unicodeMode;
        static const Options caseInsensitive;
        static const Options multiLine;
        static const Options dotMatchesNewLine;
        static const Options crlfMode;
        static const Options ignoreWhitespace;
        // The engine's defaults, read once per process (thread-safe).
        static Options defaultOptions();

        constexpr bool operator==(const Options&) const = default;

        constexpr Options operator|(Options o) const { return Options(rawValue | o.rawValue); }
        constexpr Options operator&(Options o) const { return Options(rawValue & o.rawValue); }
        constexpr Options operator^(Options o) const { return Options(rawValue ^ o.rawValue); }
        constexpr Options operator-(Options o) const { return Options(rawValue & ~o.rawValue); }
        constexpr Options& operator|=(Options o)
        {
            rawValue |= o.rawValue;
            return *this;
        }
        constexpr Options& operator&=(Options o)
        {
            rawValue &= o.rawValue;
            return *this;
        }
        constexpr Options& operator^=(Options o)
        {
            rawValue ^= o.rawValue;
            return *this;
        }
        constexpr Options& operator-=(Options o)
        {
            rawValue &= ~o.rawValue;
            return *this;
        }

        constexpr bool isEmpty() const { return rawValue == 0; }
        constexpr bool contains(Options o) const { return (rawValue & o.rawValue) == o.rawValue; }
        constexpr bool isSubset(Options of) const { return (rawValue & ~of.rawValue) == 0; }
        constexpr bool isSuperset(Options of) const { return of.isSubset(*this); }
        constexpr bool isStrictSubset(Options of) const { return isSubset(of) && *this != of; }
        constexpr bool isStrictSuperset(Options of) const { return isSuperset(of) && *this != of; }
        constexpr bool isDisjoint(Options with) const { return (rawValue & with.rawValue) == 0; }
        // Adds `o`; answers whether it was not all there before.
        constexpr bool insert(Options o)
        {
            const bool inserted = !contains(o);
            rawValue |= o.rawValue;
            return inserted;
        }
        // Removes `o`; answers the part of it that was there, if any.
        constexpr std::optional<Options> remove(Options o)
        {
            const Options removed = *this & o;
            rawValue &= ~o.rawValue;
            return removed.isEmpty() ? std::nullopt : std::optional<Options>(removed);
        }
        // Adds `o`; answers the part of it that was there already, if any.
        constexpr std::optional<Options> update(Options o)
        {
            const Options present = *this & o;
            rawValue |= o.rawValue;
            return present.isEmpty() ? std::nullopt : std::optional<Options>(present);
        }

        // Byte k is 1 when bit k is set; bits above 5 are not passed.
        ostra_regex_config engineConfig() const;
        // Bit k is set when the lowest bit of byte k is.
        static Options fromEngineConfig(const ostra_regex_config& config);
    };

    // Compiles `pattern`; throws EngineError with the engine's message when
    // it is refused (no object is made, no handle is left).
    explicit EngineRegex(const QString& pattern, Options options = Options::defaultOptions());
    // Adopts a handle (non-null).
    explicit EngineRegex(ostra_regex* rawValue);
    ~EngineRegex() override;

    bool isMatch(const QString& text) const;
    // The bytes as they are; they need not be UTF-8 (see the options).
    bool isMatch(const QByteArray& utf8Encoded) const;
    // The engine's bytes in place, without a copy.
    bool isMatch(const RawString& rawString) const;

    // The text of the first match; absent when there is none or the match
    // is not UTF-8 (a match inside bytes without unicode mode).
    std::optional<QString> find(const QString& text) const;
    // The text of group `index` (0: the whole match) of the first match;
    // absent as for find(), and for a group that does not exist or did not
    // take part.
    std::optional<QString> captureGroup(qsizetype index, const QString& text) const;

    // The pattern it was compiled from.
    QString pattern() const;
    // EngineRegex("<pattern>")
    QString debugDescription() const;

    // A pattern that matches exactly `literal`, whatever the options.
    static QString escapedPattern(const QString& literal);
    // The engine's defaults, with caseInsensitive added when asked for (an
    // engine default that has it keeps it either way).
    static Options defaultOptions(bool caseInsensitive);
};

inline constexpr EngineRegex::Options EngineRegex::Options::unicodeMode(qint64(1));
inline constexpr EngineRegex::Options EngineRegex::Options::caseInsensitive(qint64(2));
inline constexpr EngineRegex::Options EngineRegex::Options::multiLine(qint64(4));
inline constexpr EngineRegex::Options EngineRegex::Options::dotMatchesNewLine(qint64(8));
inline constexpr EngineRegex::Options EngineRegex::Options::crlfMode(qint64(16));
inline constexpr EngineRegex::Options EngineRegex::Options::ignoreWhitespace(qint64(32));

QDebug operator<<(QDebug debug, const EngineRegex& regex);

// Whether the web code editor's search would accept `pattern` as a
// JavaScript regular expression (the engine's approximation).
bool isValidJavaScriptRegex(const QString& pattern);

} // namespace vardun
