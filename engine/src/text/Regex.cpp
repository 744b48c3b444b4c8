#include "text/Regex.h"

#include "ffi/Boundary.h"
#include "text/Ascii.h"
#include "text/Hex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <memory>
#include <new>

namespace ostra {

namespace {

bool flag(uint8_t byte)
{
    return (byte & 1) != 0;
}

std::string errorMessage(int code)
{
    PCRE2_UCHAR buffer[256];
    const int n = pcre2_get_error_message(code, buffer, sizeof buffer);
    if (n < 0)
        return "unknown regular expression error " + std::to_string(code);
    return std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
}

struct CompileContextFree {
    void operator()(pcre2_compile_context* c) const { pcre2_compile_context_free(c); }
};
struct MatchDataFree {
    void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
};
using MatchDataPtr = std::unique_ptr<pcre2_match_data, MatchDataFree>;

bool jitAvailable()
{
    static const bool available = [] {
        uint32_t jit = 0;
        return pcre2_config(PCRE2_CONFIG_JIT, &jit) >= 0 && jit != 0;
    }();
    return available;
}

// What a thread needs to match: the limits, a JIT stack, and match data
// that JIT matches reuse. Kept per thread because PCRE2's match data and JIT
// stacks must not be shared between concurrent matches, while the compiled
// code may be.
struct ThreadMatchState {
    pcre2_match_context* context = nullptr; // Owned.
    pcre2_jit_stack* jitStack = nullptr;    // Owned.
    pcre2_match_data* data = nullptr;       // Owned.
    uint32_t pairs = 0;

    ThreadMatchState() = default;
    ThreadMatchState(const ThreadMatchState&) = delete;
    ThreadMatchState& operator=(const ThreadMatchState&) = delete;
    ~ThreadMatchState()
    {
        pcre2_match_data_free(data);
        pcre2_match_context_free(context);
        pcre2_jit_stack_free(jitStack);
    }
};

ThreadMatchState& threadState()
{
    thread_local ThreadMatchState state;
    if (!state.context) {
        pcre2_match_context* context = pcre2_match_context_create(nullptr);
        if (!context)
            throw std::bad_alloc();
        pcre2_set_match_limit(context, Regex::kMatchLimit);
        pcre2_set_heap_limit(context, Regex::kHeapLimitKiB);
        // Without a stack of its own, JIT code gets 32 KiB of the machine
        // stack, too little for long alternations over large bodies.
        state.jitStack = pcre2_jit_stack_create(Regex::kJitStackStart, Regex::kJitStackMax, nullptr);
        if (state.jitStack)
            pcre2_jit_stack_assign(context, nullptr, state.jitStack);
        state.context = context;
    }
    return state;
}

// Matches once and answers the offsets vector of the match, or null for no
// match. Limits reached and (*UTF) texts that are not UTF-8 are no match
// too: the caller asked a yes/no question that has no answer in bounds.
// The vector stays valid until the thread's next match or `scratch` goes.
const PCRE2_SIZE* runMatch(const pcre2_code* code, bool jit, std::string_view text, uint32_t pairs,
                           MatchDataPtr& scratch, size_t offset = 0, uint32_t matchOptions = 0)
{
    ThreadMatchState& state = threadState();
    pcre2_match_data* data = nullptr;
    if (jit) {
        if (state.pairs < pairs) {
            pcre2_match_data* bigger = pcre2_match_data_create(pairs, nullptr);
            if (!bigger)
                throw std::bad_alloc();
            pcre2_match_data_free(state.data);
            state.data = bigger;
            state.pairs = pairs;
        }
        data = state.data;
    } else {
        // The interpreter keeps its backtracking frames (up to the heap
        // limit) in the match data, so it gets data of its own that goes
        // with the call rather than staying with the thread.
        scratch.reset(pcre2_match_data_create(pairs, nullptr));
        if (!scratch)
            throw std::bad_alloc();
        data = scratch.get();
    }
    static const unsigned char empty = 0;
    const PCRE2_SPTR subject = text.data() ? reinterpret_cast<PCRE2_SPTR>(text.data()) : &empty;
    const int rc = pcre2_match(code, subject, text.size(), offset, matchOptions, data, state.context);
    if (rc < 0)
        return nullptr;
    return pcre2_get_ovector_pointer(data);
}

std::optional<std::string_view> pairAt(std::string_view text, const PCRE2_SIZE* ovector, size_t index)
{
    const PCRE2_SIZE start = ovector[2 * index];
    const PCRE2_SIZE end = ovector[2 * index + 1];
    if (start == PCRE2_UNSET || end == PCRE2_UNSET || start > end || end > text.size())
        return std::nullopt;
    static const char empty = 0;
    if (!text.data())
        return std::string_view(&empty, 0);
    return text.substr(start, end - start);
}

} // namespace

namespace {

// The compiled code (owned by the caller), or EngineFailure with PCRE2's
// message.
pcre2_code* compileCode(std::string_view pattern, const ostra_regex_config& config)
{
    if (pattern.size() > Regex::kMaxPatternLength)
        throw EngineFailure("regular expression is longer than " + std::to_string(Regex::kMaxPatternLength) + " bytes");

    // \C could split a UTF-8 character; nobody searching traffic needs it.
    uint32_t options = PCRE2_NEVER_BACKSLASH_C;
    if (flag(config.unicode_mode))
        options |= PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
    else
        options |= PCRE2_NEVER_UTF; // bytes mode stays bytes mode: (*UTF) is refused
    if (flag(config.case_insensitive))
        options |= PCRE2_CASELESS;
    if (flag(config.multi_line))
        options |= PCRE2_MULTILINE;
    if (flag(config.dot_matches_new_line))
        options |= PCRE2_DOTALL;
    if (flag(config.ignore_whitespace))
        options |= PCRE2_EXTENDED;

    std::unique_ptr<pcre2_compile_context, CompileContextFree> context(pcre2_compile_context_create(nullptr));
    if (!context)
        throw std::bad_alloc();
    // Set explicitly so that the library's build default does not decide.
    pcre2_set_newline(context.get(), flag(config.crlf_mode) ? PCRE2_NEWLINE_ANYCRLF : PCRE2_NEWLINE_LF);
    pcre2_set_max_pattern_length(context.get(), Regex::kMaxPatternLength);

    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data() ? pattern.data() : ""), pattern.size(),
                                     options, &errorCode, &errorOffset, context.get());
    if (!code) {
        if (errorCode == PCRE2_ERROR_NOMEMORY)
            throw std::bad_alloc();
        throw EngineFailure(errorMessage(errorCode) + " at offset " + std::to_string(errorOffset));
    }
    return code;
}

} // namespace

Regex::Regex(std::string_view pattern, const ostra_regex_config& config)
    : pattern_(pattern), config_(config), code_(compileCode(pattern, config))
{
    pcre2_pattern_info(code_, PCRE2_INFO_CAPTURECOUNT, &captureCount_);
    // Compiled before the object is shared, as PCRE2 requires; a failure
    // (no executable memory) leaves the interpreter, which is only slower.
    jit_ = jitAvailable() && pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE) == 0;
}

void Regex::check(std::string_view pattern, const ostra_regex_config& config)
{
    pcre2_code_free(compileCode(pattern, config));
}

Regex::~Regex()
{
    pcre2_code_free(code_);
}

ostra_regex_config Regex::defaultConfig()
{
    ostra_regex_config config {};
    config.unicode_mode = 1;
    return config;
}

std::string Regex::escape(std::string_view literal)
{
    std::string out;
    out.reserve(literal.size() * 2);
    size_t i = 0;
    while (i < literal.size()) {
        const auto c = static_cast<unsigned char>(literal[i]);
        if (c >= 0x80) {
            // Non-ASCII text goes inside \Q...\E: with ignore_whitespace,
            // PCRE2 skips U+0085, U+200E, U+200F, U+2028 and U+2029 in a
            // pattern, and in bytes mode a lone 0x85 byte ("Å" is C3 85).
            size_t j = i;
            while (j < literal.size() && static_cast<unsigned char>(literal[j]) >= 0x80)
                ++j;
            out += "\\Q";
            out.append(literal.substr(i, j - i));
            out += "\\E";
            i = j;
            continue;
        }
        if (isAsciiAlphanumeric(static_cast<char>(c)) || c == '_') {
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            // Spelled out so that a NUL survives NUL-terminated patterns.
            out += "\\x{";
            appendHexByte(out, c, HexCase::lower);
            out += '}';
        } else {
            // A backslash before any other ASCII character makes it literal,
            // white space and # included.
            out += '\\';
            out += static_cast<char>(c);
        }
        ++i;
    }
    return out;
}

bool Regex::isMatch(std::string_view text) const
{
    MatchDataPtr scratch;
    return runMatch(code_, jit_, text, 1, scratch) != nullptr;
}

std::optional<std::pair<size_t, size_t>> Regex::findFrom(std::string_view text, size_t offset, bool validUtf8) const
{
    if (offset > text.size())
        return std::nullopt;
    MatchDataPtr scratch;
    // The caller vouches for the text: PCRE2 would check all of it again on
    // every call, which makes finding every match quadratic.
    const PCRE2_SIZE* ovector = runMatch(code_, jit_, text, 1, scratch, offset, validUtf8 ? PCRE2_NO_UTF_CHECK : 0);
    if (!ovector)
        return std::nullopt;
    const PCRE2_SIZE start = ovector[0];
    const PCRE2_SIZE end = ovector[1];
    if (start == PCRE2_UNSET || end == PCRE2_UNSET || start > end || end > text.size())
        return std::nullopt;
    return std::make_pair(static_cast<size_t>(start), static_cast<size_t>(end));
}

std::optional<std::string_view> Regex::find(std::string_view text) const
{
    return capture(text, 0);
}

std::optional<std::string_view> Regex::capture(std::string_view text, size_t index) const
{
    if (index > captureCount_)
        return std::nullopt;
    MatchDataPtr scratch;
    const PCRE2_SIZE* ovector = runMatch(code_, jit_, text, static_cast<uint32_t>(index + 1), scratch);
    if (!ovector)
        return std::nullopt;
    return pairAt(text, ovector, index);
}

std::optional<std::string> Regex::replaceAll(std::string_view text, std::string_view replacement,
                                             size_t maxResult) const
{
    ThreadMatchState& state = threadState();
    static const unsigned char empty = 0;
    const PCRE2_SPTR subject = text.data() ? reinterpret_cast<PCRE2_SPTR>(text.data()) : &empty;
    const PCRE2_SPTR with = replacement.data() ? reinterpret_cast<PCRE2_SPTR>(replacement.data()) : &empty;
    // The first try has room for the text and a little more; the library
    // answers the length it needs when that is too little.
    std::string out(std::min(maxResult, text.size() + text.size() / 4 + 256), '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        PCRE2_SIZE length = out.size();
        const int rc = pcre2_substitute(
            code_, subject, text.size(), 0, PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH, nullptr,
            state.context, with, replacement.size(), reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
        if (rc >= 0) {
            out.resize(length);
            return out;
        }
        if (rc != PCRE2_ERROR_NOMEMORY || length > maxResult || attempt > 0)
            return std::nullopt;
        out.assign(length, '\0');
    }
    return std::nullopt;
}

} // namespace ostra
