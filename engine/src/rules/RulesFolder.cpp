#include "rules/RulesFolder.h"

#include "ffi/Boundary.h"
#include "json/JsonDocument.h"
#include "rules/RuleFileCheck.h"
#include "rules/RulesTemplates.h"
#include "text/Hex.h"
#include "text/StringOrder.h"
#include "text/Utf8.h"

#include <toml++/toml.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <system_error>
#include <variant>

namespace fs = std::filesystem;

namespace ostra::rules {

namespace {

// Rule and state files are small; a bigger one is a mistake, not a rule.
constexpr uintmax_t kMaxFileSize = 16 * 1024 * 1024;

struct Position {
    std::optional<size_t> line;
    std::optional<size_t> column;
};

Position positionOf(const toml::source_region& where)
{
    if (where.begin.line == 0)
        return {};
    return {where.begin.line, where.begin.column};
}

struct Problem {
    Position position;
    std::string message;
};

// Names come from the file system and go into UTF-8 files and messages, so
// a name that is not UTF-8 names no profile, rule set or rule.
bool isValidItemName(std::string_view name)
{
    return !name.empty() && name.front() != '.'
           && name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos && isValidUtf8(name);
}

bool isValidRuleName(std::string_view name)
{
    return isValidItemName(name) && !equalsAsciiCaseInsensitive(name, "state");
}

struct Status {
    fs::file_type type = fs::file_type::none;
    std::error_code error; // set when the file system could not say
};

// What is at a path; state files are read through a link as the rules
// store reads them, every other file only as itself.
Status statusOf(const fs::path& path, bool followLink = false)
{
    Status status;
    const auto result = followLink ? fs::status(path, status.error) : fs::symlink_status(path, status.error);
    status.type = result.type();
    if (status.type == fs::file_type::not_found)
        status.error.clear();
    return status;
}

// Anything there, or a path the file system cannot answer for (which is
// then read and reported, never taken for absent).
bool isPresent(const fs::path& path, bool followLink = false)
{
    return statusOf(path, followLink).type != fs::file_type::not_found;
}

// A file's text, or what stops it from being read. The type is looked at
// before the file is opened (a device is never opened) and again on what
// was opened, without waiting (a FIFO put in its place is never read).
std::variant<std::string, Problem> readText(const fs::path& path, bool followLink = false)
{
    const Status status = statusOf(path, followLink);
    if (status.error)
        return Problem {{}, "cannot be read: " + status.error.message()};
    if (status.type != fs::file_type::regular)
        return Problem {{}, "is not a regular file"};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return errno == ELOOP || errno == ENOENT
                   ? Problem {{}, "is not a regular file"}
                   : Problem {{}, "cannot be read: " + std::generic_category().message(errno)};
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer {fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return Problem {{}, "cannot be read: " + std::generic_category().message(errno)};
    if (!S_ISREG(info.st_mode))
        return Problem {{}, "is not a regular file"};
    if (static_cast<uintmax_t>(info.st_size) > kMaxFileSize)
        return Problem {{}, "is larger than 16 MiB"};
    std::string bytes(static_cast<size_t>(info.st_size), '\0');
    size_t length = 0;
    for (;;) {
        if (length == bytes.size()) {
            if (bytes.size() > kMaxFileSize)
                return Problem {{}, "is larger than 16 MiB"}; // it grew while read
            bytes.resize(bytes.size() + 4096);
        }
        const ssize_t got = ::read(fd, bytes.data() + length, bytes.size() - length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Problem {{}, "cannot be read: " + std::generic_category().message(errno)};
        if (got == 0)
            break;
        length += static_cast<size_t>(got);
    }
    bytes.resize(length);
    if (!isValidUtf8(bytes))
        return Problem {{}, "is not valid UTF-8 text"};
    return bytes;
}

// State files: read through a link to a regular file.
std::variant<toml::table, Problem> parseState(const fs::path& path)
{
    auto text = readText(path, true);
    if (auto* problem = std::get_if<Problem>(&text))
        return *problem;
    auto parsed = parseTomlText(std::get<std::string>(text));
    if (auto* problem = std::get_if<FileProblem>(&parsed))
        return Problem {{problem->line, problem->column}, problem->message};
    return std::move(std::get<toml::table>(parsed));
}

std::vector<std::string> normalized(const std::vector<std::string>& names)
{
    std::vector<std::string> result;
    std::set<std::string> seen;
    for (const auto& name : names) {
        if (!name.empty() && seen.insert(name).second)
            result.push_back(name);
    }
    return result;
}

std::vector<std::string> textList(const toml::node* node)
{
    std::vector<std::string> names;
    const auto* list = node ? node->as_array() : nullptr;
    if (!list)
        return names;
    for (const auto& item : *list) {
        const auto* text = item.as_string();
        if (!text)
            return {}; // not a list of texts: absent
        names.push_back(text->get());
    }
    return normalized(names);
}

// ---- listings -----------------------------------------------------------

void sortForDisplay(std::vector<std::string>& names)
{
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const int folded = compareAsciiCaseInsensitive(a, b);
        return folded != 0 ? folded < 0 : compareBytes(a, b) < 0;
    });
}

// The entries of a folder that pass `keep`; nothing when it cannot be read.
template <class Keep>
std::vector<std::string> listNames(const fs::path& folder, std::error_code& ec, Keep&& keep)
{
    std::vector<std::string> names;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return names;
        const std::string name = it->path().filename().string();
        if (name.starts_with("."))
            continue;
        std::error_code statusError;
        const auto status = it->symlink_status(statusError);
        if (statusError)
            continue;
        if (auto kept = keep(name, status))
            names.push_back(std::move(*kept));
    }
    return names;
}

std::vector<std::string> listFolders(const fs::path& folder, std::error_code& ec)
{
    auto names = listNames(folder, ec,
                           [](const std::string& name, const fs::file_status& status) -> std::optional<std::string> {
                               if (status.type() == fs::file_type::directory && isValidItemName(name))
                                   return name;
                               return std::nullopt;
                           });
    sortForDisplay(names);
    return names;
}

// The rules of a rule set by name, with the file each is read from. The
// extension may be in any case; when two files differ only in its case, the
// one spelt ".toml" is the rule, else the first in byte order.
std::map<std::string, std::string> listRules(const fs::path& ruleSet)
{
    std::error_code ec;
    auto names = listNames(
        ruleSet, ec, [](const std::string& name, const fs::file_status& status) -> std::optional<std::string> {
            if (status.type() != fs::file_type::regular)
                return std::nullopt;
            const auto dot = name.rfind('.');
            if (dot == std::string::npos || asciiLower(std::string_view(name).substr(dot + 1)) != "toml")
                return std::nullopt;
            if (!isValidRuleName(std::string_view(name).substr(0, dot)))
                return std::nullopt;
            return name;
        });
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const bool aExact = a.ends_with(".toml");
        const bool bExact = b.ends_with(".toml");
        return aExact != bExact ? aExact : compareBytes(a, b) < 0;
    });
    std::map<std::string, std::string> rules;
    for (auto& fileName : names)
        rules.emplace(fileName.substr(0, fileName.rfind('.')), fileName);
    return rules;
}

// The stored order first (names that exist, once each), then the rest.
std::vector<std::string> ordered(const std::vector<std::string>& existing, const std::vector<std::string>& order)
{
    std::vector<std::string> result;
    std::set<std::string> placed;
    const std::set<std::string> present(existing.begin(), existing.end());
    for (const auto& name : order) {
        if (present.contains(name) && placed.insert(name).second)
            result.push_back(name);
    }
    for (const auto& name : existing) {
        if (!placed.contains(name))
            result.push_back(name);
    }
    return result;
}

// ---- state files ----------------------------------------------------------

struct RootState {
    std::optional<std::string> active;
    Position activePosition;
};

struct ProfileState {
    std::array<bool, 5> generalEnabled {true, true, true, true, true};
    std::vector<std::string> ruleSetOrder;
};

struct RuleSetState {
    bool enabled = true;
    std::set<std::string> disabled;
    std::vector<std::string> order;
};

// A missing file reads as the defaults; `decode` takes what it can from the
// document into the state and answers its first problem.
template <class State, class Decode>
std::variant<State, Problem> readState(const fs::path& file, Decode&& decode)
{
    State state;
    if (!isPresent(file, true))
        return state;
    auto parsed = parseState(file);
    if (auto* problem = std::get_if<Problem>(&parsed))
        return *problem;
    if (auto problem = decode(std::get<toml::table>(parsed), state))
        return *problem;
    return state;
}

std::optional<Problem> decodeRootState(const toml::table& root, RootState& state)
{
    if (const auto* active = root["profile"]["active"].as_string(); active && !active->get().empty()) {
        state.active = active->get();
        state.activePosition = positionOf(active->source());
    }
    return std::nullopt;
}

// Takes every flag that is a boolean, so a repair keeps them even when
// another one is wrong.
std::optional<Problem> decodeProfileState(const toml::table& root, ProfileState& state)
{
    std::optional<Problem> first;
    if (const auto* node = root.get("general_rules")) {
        if (const auto* general = node->as_table()) {
            const auto& files = generalRuleFiles();
            for (size_t i = 0; i < files.size(); ++i) {
                const auto* flag = general->get(files[i].id);
                if (!flag)
                    continue;
                if (const auto* value = flag->as_boolean())
                    state.generalEnabled[i] = value->get();
                else if (!first)
                    first = Problem {positionOf(flag->source()),
                                     "\"" + std::string(files[i].id) + "\" in [general_rules] must be true or false"};
            }
        } else {
            first = Problem {positionOf(node->source()), "\"general_rules\" must be a table"};
        }
    }
    state.ruleSetOrder = textList(root["rulesets"]["order"].node());
    return first;
}

std::optional<Problem> decodeRuleSetState(const toml::table& root, RuleSetState& state)
{
    if (const auto* enabled = root["ruleset"]["enabled"].as_boolean())
        state.enabled = enabled->get();
    const auto disabled = textList(root["ruleset"]["disabled_rules"].node());
    state.disabled.insert(disabled.begin(), disabled.end());
    state.order = textList(root["ruleset"]["order"].node());
    return std::nullopt;
}

std::variant<RootState, Problem> readRootState(const fs::path& file)
{
    return readState<RootState>(file, decodeRootState);
}

std::variant<ProfileState, Problem> readProfileState(const fs::path& file)
{
    return readState<ProfileState>(file, decodeProfileState);
}

std::variant<RuleSetState, Problem> readRuleSetState(const fs::path& file)
{
    return readState<RuleSetState>(file, decodeRuleSetState);
}

// ---- the environment --------------------------------------------------------

struct Environment {
    std::optional<EnvironmentIssue> issue;
    std::optional<std::string> activeProfile;
    std::vector<std::string> profiles;
    std::optional<RootState> rootState; // absent when it cannot be read
    ProfileState profileState;          // the defaults when it cannot be read
};

EnvironmentIssue issueOf(EnvironmentSubject subject, const fs::path& path, const Problem& problem)
{
    return {subject, path.string(), problem.position.line, problem.position.column, problem.message};
}

std::string quotedName(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

Environment examine(const fs::path& root)
{
    Environment env;
    auto fail = [&](EnvironmentSubject subject, const fs::path& path, Problem problem) {
        if (!env.issue)
            env.issue = issueOf(subject, path, problem);
    };
    const Status status = statusOf(root, true); // the folder may be a link to one
    if (status.type == fs::file_type::not_found) {
        fail(EnvironmentSubject::rulesRoot, root, {{}, "the rules folder does not exist"});
        return env;
    }
    if (status.error) {
        fail(EnvironmentSubject::rulesRoot, root, {{}, "the rules folder cannot be read: " + status.error.message()});
        return env;
    }
    if (status.type != fs::file_type::directory) {
        fail(EnvironmentSubject::rulesRoot, root, {{}, "the path is not a folder"});
        return env;
    }
    std::error_code ec;
    env.profiles = listFolders(root, ec);
    if (ec) {
        fail(EnvironmentSubject::rulesRoot, root, {{}, "the rules folder cannot be read: " + ec.message()});
        return env;
    }

    const fs::path rootStateFile = root / "state.toml";
    auto rootState = readRootState(rootStateFile);
    if (auto* problem = std::get_if<Problem>(&rootState))
        fail(EnvironmentSubject::rootState, rootStateFile, *problem);
    else
        env.rootState = std::get<RootState>(rootState);

    if (env.profiles.empty()) {
        fail(EnvironmentSubject::activeProfile, root, {{}, "the rules folder holds no profile"});
        return env;
    }
    const auto stored = env.rootState ? env.rootState->active : std::nullopt;
    if (stored && std::find(env.profiles.begin(), env.profiles.end(), *stored) != env.profiles.end()
        && isValidItemName(*stored)) {
        env.activeProfile = *stored;
    } else {
        env.activeProfile = env.profiles.front();
        if (stored) {
            const std::string what = isValidItemName(*stored) ? "the profile " + quotedName(*stored) + " does not exist"
                                                              : quotedName(*stored) + " is not a valid profile name";
            fail(EnvironmentSubject::activeProfile, rootStateFile,
                 {env.rootState->activePosition, what + "; " + quotedName(*env.activeProfile) + " is used instead"});
        }
    }

    std::error_code profileError;
    fs::directory_iterator probe(root / *env.activeProfile, profileError);
    if (profileError)
        fail(EnvironmentSubject::activeProfile, root / *env.activeProfile,
             {{}, "the profile folder cannot be read: " + profileError.message()});

    const fs::path profileStateFile = root / *env.activeProfile / "state.toml";
    auto profileState = readProfileState(profileStateFile);
    if (auto* problem = std::get_if<Problem>(&profileState))
        fail(EnvironmentSubject::profileState, profileStateFile, *problem);
    else
        env.profileState = std::get<ProfileState>(profileState);
    return env;
}

RuleFileKind generalKind(size_t index)
{
    static constexpr std::array<RuleFileKind, 5> kinds = {RuleFileKind::certificates, RuleFileKind::decryption,
                                                          RuleFileKind::dnsOverride, RuleFileKind::logging,
                                                          RuleFileKind::contentMapping};
    return kinds[index];
}

// Diagnoses are read by people; a folder with thousands of broken rules
// says enough with the first ones.
constexpr size_t kMaxRuleIssues = 1000;

void checkFile(const fs::path& file, RuleFileKind kind, std::vector<RuleIssue>& issues, const RuleIssue& subject)
{
    auto emit = [&](Position position, std::string message) {
        if (issues.size() >= kMaxRuleIssues)
            return;
        RuleIssue issue = subject;
        issue.path = file.string();
        issue.line = position.line;
        issue.column = position.column;
        issue.message = std::move(message);
        issues.push_back(std::move(issue));
    };
    auto text = readText(file);
    if (auto* problem = std::get_if<Problem>(&text)) {
        emit(problem->position, problem->message);
        return;
    }
    for (auto& problem : checkRuleFileText(kind, std::get<std::string>(text)))
        emit({problem.line, problem.column}, std::move(problem.message));
}

// ---- writing ---------------------------------------------------------------

std::string hexToken()
{
    static thread_local std::mt19937_64 random(std::random_device {}());
    std::string token;
    for (int i = 0; i < 32; ++i)
        token += hexDigit(random() % 16, HexCase::lower);
    return token;
}

[[noreturn]] void failStep(const std::string& what, const fs::path& path, const std::error_code& ec)
{
    throw EngineFailure("Cannot repair the rules folder: " + what + " " + path.string(), {ec.message()});
}

// Written beside the target under a hidden name, then renamed over it, so a
// reader sees the old file or the new one.
void writeAtomically(const fs::path& file, std::string_view text)
{
    const fs::path temporary = file.parent_path() / ("." + file.filename().string() + ".tmp-" + hexToken());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.flush();
        if (!out) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            failStep("cannot write", file, std::make_error_code(std::errc::io_error));
        }
    }
    std::error_code ec;
    fs::rename(temporary, file, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        failStep("cannot write", file, ec);
    }
}

void createFolder(const fs::path& folder)
{
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        failStep("cannot create the folder", folder, ec);
}

// Keeps a state file that cannot be read beside the new one, under a name
// no listing takes for a rule.
void moveAside(const fs::path& file)
{
    fs::path backup = file;
    backup += ".broken";
    for (int n = 2; isPresent(backup); ++n) {
        backup = file;
        backup += ".broken " + std::to_string(n);
    }
    std::error_code ec;
    fs::rename(file, backup, ec);
    if (ec)
        failStep("cannot move aside", file, ec);
}

std::string tomlString(std::string_view text)
{
    std::string out;
    json::appendQuoted(out, text, json::Escape::tomlControls);
    return out;
}

std::string tomlList(const std::vector<std::string>& names)
{
    std::string out = "[";
    for (size_t i = 0; i < names.size(); ++i)
        out += (i ? ", " : "") + tomlString(names[i]);
    return out + "]";
}

// A profile with the default content, built in a hidden staging folder and
// renamed into place so that it appears whole.
void createDefaultProfile(const fs::path& root, const std::string& name)
{
    const fs::path staging = root / (".vardun-operation-" + hexToken());
    const fs::path profile = staging / name;
    try {
        createFolder(profile / "Examples");
        for (const auto& file : generalRuleFiles())
            writeAtomically(profile / file.fileName, file.templateText);
        writeAtomically(profile / "Examples" / "Welcome.toml", ruleTemplate());
        writeAtomically(profile / "state.toml", defaultProfileStateText({"Examples"}));
        writeAtomically(profile / "Examples" / "state.toml", defaultRuleSetStateText({"Welcome"}));
        std::error_code ec;
        fs::rename(profile, root / name, ec);
        if (ec)
            failStep("cannot create the profile", root / name, ec);
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        throw;
    }
    std::error_code ignored;
    fs::remove_all(staging, ignored);
}

std::string freeProfileName(const fs::path& root)
{
    std::string name = kDefaultProfileName;
    for (int n = 2; isPresent(root / name); ++n)
        name = std::string(kDefaultProfileName) + " " + std::to_string(n);
    return name;
}

} // namespace

std::string rootStateText(const std::string& activeProfile)
{
    return activeProfile.empty() ? std::string() : "\n[profile]\nactive = " + tomlString(activeProfile) + "\n";
}

std::string defaultProfileStateText(const std::vector<std::string>& ruleSetOrder)
{
    return profileStateText({true, true, true, true, true}, ruleSetOrder);
}

std::string profileStateText(const std::array<bool, 5>& generalEnabled, const std::vector<std::string>& ruleSetOrder)
{
    std::string text = "\n[general_rules]\n";
    const auto& files = generalRuleFiles();
    for (size_t i = 0; i < files.size(); ++i)
        text += std::string(files[i].id) + (generalEnabled[i] ? " = true\n" : " = false\n");
    if (!ruleSetOrder.empty())
        text += "\n[rulesets]\norder = " + tomlList(normalized(ruleSetOrder)) + "\n";
    return text;
}

std::string defaultRuleSetStateText(const std::vector<std::string>& ruleOrder)
{
    std::string text = "\n[ruleset]\nenabled = true\n";
    if (!ruleOrder.empty())
        text += "order = " + tomlList(normalized(ruleOrder)) + "\n";
    return text;
}

std::optional<EnvironmentIssue> diagnoseEnvironment(const fs::path& root)
{
    return examine(root).issue;
}

ProfileListing listActiveProfile(const fs::path& root)
{
    Environment env = examine(root);
    ProfileListing listing;
    listing.environmentIssue = env.issue;
    listing.activeProfile = env.activeProfile;
    if (!env.activeProfile)
        return listing;
    const fs::path profile = root / *env.activeProfile;
    const auto& files = generalRuleFiles();
    for (size_t i = 0; i < files.size(); ++i) {
        const fs::path file = profile / files[i].fileName;
        if (env.profileState.generalEnabled[i] && isPresent(file))
            listing.generalFiles.push_back({i, generalKind(i), file});
    }
    std::error_code ec;
    for (const auto& name : ordered(listFolders(profile, ec), env.profileState.ruleSetOrder)) {
        ProfileListing::RuleSet& ruleSet = listing.ruleSets.emplace_back();
        ruleSet.name = name;
        const fs::path folder = profile / name;
        ruleSet.stateFile = folder / "state.toml";
        RuleSetState state;
        auto read = readRuleSetState(ruleSet.stateFile);
        if (auto* problem = std::get_if<Problem>(&read))
            ruleSet.stateProblem = FileProblem {problem->position.line, problem->position.column, problem->message};
        else
            state = std::get<RuleSetState>(read);
        ruleSet.enabled = state.enabled;
        if (!state.enabled)
            continue;
        const auto rules = listRules(folder);
        std::vector<std::string> names;
        for (const auto& [rule, fileName] : rules)
            names.push_back(rule);
        sortForDisplay(names);
        for (const auto& rule : ordered(names, state.order)) {
            if (state.disabled.contains(rule))
                ++ruleSet.disabledRules;
            else
                ruleSet.rules.push_back({rule, folder / rules.at(rule)});
        }
    }
    return listing;
}

std::variant<std::string, FileProblem> readRuleFileText(const fs::path& file)
{
    auto text = readText(file);
    if (auto* problem = std::get_if<Problem>(&text))
        return FileProblem {problem->position.line, problem->position.column, problem->message};
    return std::move(std::get<std::string>(text));
}

Diagnostics diagnose(const fs::path& root)
{
    const ProfileListing listing = listActiveProfile(root);
    Diagnostics result;
    result.activeProfile = listing.activeProfile;
    result.environmentIssue = listing.environmentIssue;
    const auto& files = generalRuleFiles();
    for (const auto& general : listing.generalFiles) {
        RuleIssue subject {
            RuleIssueSubject::generalRule, {}, std::nullopt, std::string(files[general.index].id), {}, {}, {}};
        checkFile(general.path, general.kind, result.ruleIssues, subject);
    }
    for (const auto& ruleSet : listing.ruleSets) {
        if (ruleSet.stateProblem && result.ruleIssues.size() < kMaxRuleIssues)
            result.ruleIssues.push_back({RuleIssueSubject::rulesetState, ruleSet.stateFile.string(), ruleSet.name,
                                         std::nullopt, ruleSet.stateProblem->line, ruleSet.stateProblem->column,
                                         ruleSet.stateProblem->message});
        for (const auto& rule : ruleSet.rules) {
            RuleIssue subject {RuleIssueSubject::standaloneRule, {}, ruleSet.name, rule.name, {}, {}, {}};
            checkFile(rule.path, RuleFileKind::rule, result.ruleIssues, subject);
        }
    }
    result.ok = !result.environmentIssue && result.ruleIssues.empty();
    return result;
}

bool repair(const fs::path& root, RepairScope scope)
{
    bool changed = false;
    std::error_code ec;
    const auto status = fs::status(root, ec);
    if (status.type() == fs::file_type::not_found) {
        createFolder(root);
        changed = true;
    } else if (status.type() != fs::file_type::directory) {
        throw EngineFailure("Cannot repair the rules folder: " + root.string() + " is not a folder.");
    }

    auto profiles = listFolders(root, ec);
    if (ec)
        failStep("cannot read", root, ec);
    const fs::path rootStateFile = root / "state.toml";
    auto rootState = readRootState(rootStateFile);
    const bool rootStateBroken = std::holds_alternative<Problem>(rootState);

    if (profiles.empty()) {
        const std::string name = freeProfileName(root);
        createDefaultProfile(root, name);
        profiles.push_back(name);
        changed = true;
        // The first profile becomes the active one, unless a state file the
        // scaffold must not touch is in the way.
        const bool storedName = !rootStateBroken && std::get<RootState>(rootState).active;
        if (!rootStateBroken && !storedName) {
            writeAtomically(rootStateFile, rootStateText(name));
            rootState = readRootState(rootStateFile);
        }
    }
    if (scope == RepairScope::scaffold)
        return changed;

    // The environment: a root state naming an existing profile ...
    const auto* state = std::get_if<RootState>(&rootState);
    const bool named = state && state->active && isValidItemName(*state->active)
                       && std::find(profiles.begin(), profiles.end(), *state->active) != profiles.end();
    if (!named) {
        if (rootStateBroken)
            moveAside(rootStateFile);
        const std::string active = profiles.front();
        writeAtomically(rootStateFile, rootStateText(active));
        changed = true;
        rootState = RootState {active, {}};
    }
    // ... and an active profile whose state file can be read.
    const std::string active = *std::get<RootState>(rootState).active;
    const fs::path profileStateFile = root / active / "state.toml";
    if (std::holds_alternative<Problem>(readProfileState(profileStateFile))) {
        // Keep what can still be read: the flags that are booleans and the
        // rule-set order; the rest takes the defaults.
        ProfileState salvaged;
        if (auto parsed = parseState(profileStateFile); auto* table = std::get_if<toml::table>(&parsed))
            decodeProfileState(*table, salvaged);
        if (salvaged.ruleSetOrder.empty()) {
            std::error_code listError;
            salvaged.ruleSetOrder = listFolders(root / active, listError);
        }
        moveAside(profileStateFile);
        writeAtomically(profileStateFile, profileStateText(salvaged.generalEnabled, salvaged.ruleSetOrder));
        changed = true;
    }
    return changed;
}

} // namespace ostra::rules
