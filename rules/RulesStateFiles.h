#pragma once

// The state.toml files of the rules folder, shared with the engine:
//
//   {root}/state.toml                      [profile] active
//   {root}/{profile}/state.toml            [general_rules] five flags, [rulesets] order
//   {root}/{profile}/{rule set}/state.toml [ruleset] enabled, disabled_rules, order
//
// Read leniently: a missing file gives the defaults, a wrong value counts as
// absent, except in the table `general_rules` (the table or one of its
// flags), which makes the file invalid. Written whole through the TOML
// coder, tables and keys in the order the engine writes them; keys the
// store does not know are dropped on a rewrite.

#include "rules/RulesTypes.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <exception>
#include <optional>

namespace vardun {

class TOMLRecordDecoder;
class TOMLRecordEncoder;

inline constexpr const char* kRulesStateFileName = "state.toml";

struct RulesGeneralState {
    bool certificatesEnabled = true;
    bool decryptionEnabled = true;
    bool dnsOverrideEnabled = true;
    bool loggingEnabled = true;
    bool contentMappingEnabled = true;
    // Rule-set names in the user's order; may name folders that are gone.
    QStringList ruleSetOrder;

    bool isEnabled(RulesGeneralRuleID id) const;
    void setEnabled(RulesGeneralRuleID id, bool enabled);

    bool operator==(const RulesGeneralState&) const = default;
};

struct RuleSetState {
    bool isEnabled = true;
    // Rule names switched off; may name rules that are gone.
    QSet<QString> disabledRuleNames;
    QStringList ruleOrder;

    bool operator==(const RuleSetState&) const = default;
};

// The records a state file is the TOML form of; an absent member is not
// written at all. They read leniently (a wrong value is an absent one) but
// for the table `general_rules` and its flags.
struct RulesRootMetadataFile {
    struct ProfileSection {
        std::optional<QString> active;

        static ProfileSection decode(const TOMLRecordDecoder& decoder);
        void encode(TOMLRecordEncoder& encoder) const;
    };
    std::optional<ProfileSection> profile;

    static RulesRootMetadataFile decode(const TOMLRecordDecoder& decoder);
    void encode(TOMLRecordEncoder& encoder) const;
};

struct RulesProfileMetadataFile {
    struct GeneralRulesSection {
        std::optional<bool> certificates, decryption, dnsOverride, logging, contentMapping;

        static GeneralRulesSection decode(const TOMLRecordDecoder& decoder);
        void encode(TOMLRecordEncoder& encoder) const;
    };
    struct RuleSetsSection {
        std::optional<QStringList> order;

        static RuleSetsSection decode(const TOMLRecordDecoder& decoder);
        void encode(TOMLRecordEncoder& encoder) const;
    };
    std::optional<GeneralRulesSection> generalRules;
    std::optional<RuleSetsSection> ruleSets;

    static RulesProfileMetadataFile decode(const TOMLRecordDecoder& decoder);
    void encode(TOMLRecordEncoder& encoder) const;
};

struct RulesRuleSetMetadataFile {
    struct RuleSetSection {
        std::optional<bool> enabled;
        std::optional<QStringList> disabledRules;
        std::optional<QStringList> order;

        static RuleSetSection decode(const TOMLRecordDecoder& decoder);
        void encode(TOMLRecordEncoder& encoder) const;
    };
    std::optional<RuleSetSection> ruleSet;

    static RulesRuleSetMetadataFile decode(const TOMLRecordDecoder& decoder);
    void encode(TOMLRecordEncoder& encoder) const;
};

// The folder's state.toml; a missing file gives the defaults. Throws
// RulesError::metadataUnreadable (not UTF-8 text, no permission, a folder)
// or RulesError::metadataInvalid, whose description is the decoder's own
// text (where and what).
RulesGeneralState readProfileState(const std::filesystem::path& profileDirectory);
RuleSetState readRuleSetState(const std::filesystem::path& ruleSetDirectory);

// Throw the decoder's errors: TOMLDecodingError (not TOML, too large) and
// DecodingError (a wrong value in `general_rules`).
std::optional<QString> decodeActiveProfileName(const QString& text);
RulesGeneralState decodeProfileState(const QString& text);
RuleSetState decodeRuleSetState(const QString& text);

QString rootMetadataText(const RulesRootMetadataFile& file);
QString profileMetadataText(const RulesProfileMetadataFile& file);
QString profileMetadataText(const RulesGeneralState& state);
QString ruleSetMetadataText(const RulesRuleSetMetadataFile& file);
QString ruleSetMetadataText(const RuleSetState& state);

// The root state text naming `activeProfile`; empty (no table) for an empty name.
QString rootMetadataText(const QString& activeProfile);

// Empty names and repeats removed, first occurrences kept in order. Names
// compare exactly, as the engine compares them: file names are bytes, so
// two canonically equivalent spellings are two different folders.
QStringList normalizedNames(const QStringList& names);

// Reads a whole state file as UTF-8 text. Throws RulesError::metadataUnreadable
// for a symbolic link, anything but a regular file (a FIFO does not block),
// a read failure or bytes that are not UTF-8; a file larger than the
// decoder's input limit is metadataInvalid with the decoder's text, unread.
QString readStateText(const std::filesystem::path& file);
// Decodes a state file's text; the decoder's errors become
// RulesError::metadataInvalid with their own text.
template <class Decode>
auto decodeStateText(const std::filesystem::path& file, const QString& text, Decode decode) -> decltype(decode(text));

// A TOMLDecodingError or DecodingError as RulesError::metadataInvalid with
// its own text; any other failure is thrown as it is.
[[noreturn]] void throwMetadataInvalid(const std::filesystem::path& file, const std::exception_ptr& error);

template <class Decode>
auto decodeStateText(const std::filesystem::path& file, const QString& text, Decode decode) -> decltype(decode(text))
{
    try {
        return decode(text);
    } catch (...) {
        throwMetadataInvalid(file, std::current_exception());
    }
}

} // namespace vardun
