#include "text/JavaScriptRegex.h"

#include "text/Ascii.h"
#include "text/Hex.h"
#include "text/Regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <string>
#include <vector>

namespace ostra {

namespace {

bool isSyntaxCharacter(char c)
{
    return c != '\0' && std::string_view("^$\\.*+?()[]{}|/").find(c) != std::string_view::npos;
}

// The length of {n}, {n,} or {n,m} at `i`, or 0 when the brace starts none.
size_t braceQuantifierLength(std::string_view p, size_t i)
{
    size_t j = i + 1;
    const size_t firstDigits = j;
    while (j < p.size() && isAsciiDigit(p[j]))
        ++j;
    if (j == firstDigits)
        return 0;
    if (j < p.size() && p[j] == ',') {
        ++j;
        while (j < p.size() && isAsciiDigit(p[j]))
            ++j;
    }
    return j < p.size() && p[j] == '}' ? j + 1 - i : 0;
}

// Walks the pattern as ECMAScript reads it under the `u` flag, refusing
// what only PCRE2 would accept, and writes the text PCRE2 is to compile
// (the same, but for escapes PCRE2 spells differently).
class Scanner {
public:
    explicit Scanner(std::string_view pattern) : p_(pattern) { out_.reserve(pattern.size() + 16); }

    bool run()
    {
        while (i_ < p_.size()) {
            if (!(inClass_ ? classStep() : step()))
                return false;
        }
        return !inClass_ && groups_.empty();
    }

    const std::string& translated() const { return out_; }

private:
    enum class Last { nothing, atom, quantifier };

    char peek(size_t ahead) const { return i_ + ahead < p_.size() ? p_[i_ + ahead] : '\0'; }

    void copy(size_t n)
    {
        out_.append(p_.substr(i_, n));
        i_ += n;
    }

    bool quantifier(size_t length, bool lazyMark)
    {
        if (last_ == Last::atom) {
            last_ = Last::quantifier;
        } else if (lazyMark && last_ == Last::quantifier) {
            last_ = Last::nothing; // a? after a quantifier makes it lazy; nothing may follow
        } else {
            return false; // nothing to repeat, an assertion, or a possessive or stacked quantifier
        }
        copy(length);
        return true;
    }

    bool step()
    {
        const char c = p_[i_];
        switch (c) {
        case '\\':
            return escape();
        case '[':
            inClass_ = true;
            copy(peek(1) == '^' ? 2 : 1);
            return true;
        case '(':
            return openGroup();
        case ')':
            if (groups_.empty())
                return false;
            last_ = groups_.back() ? Last::nothing : Last::atom;
            groups_.pop_back();
            copy(1);
            return true;
        case '*':
        case '+':
            return quantifier(1, false);
        case '?':
            return quantifier(1, true);
        case '{': {
            const size_t length = braceQuantifierLength(p_, i_);
            return length != 0 && quantifier(length, false);
        }
        case '}':
        case ']':
            return false; // lone brackets are errors under `u`
        case '|':
        case '^':
        case '$':
            last_ = Last::nothing;
            copy(1);
            return true;
        default:
            last_ = Last::atom;
            copy(1);
            return true;
        }
    }

    bool classStep()
    {
        const char c = p_[i_];
        if (c == '\\')
            return escape();
        if (c == ']') {
            inClass_ = false;
            last_ = Last::atom;
        }
        copy(1);
        return true;
    }

    bool openGroup()
    {
        bool lookaround = false;
        size_t length = 1;
        if (peek(1) == '*') {
            return false; // PCRE2 verbs
        } else if (peek(1) == '?') {
            const char a = peek(2);
            if (a == ':') {
                length = 3;
            } else if (a == '=' || a == '!') {
                length = 3;
                lookaround = true;
            } else if (a == '<' && (peek(3) == '=' || peek(3) == '!')) {
                length = 4;
                lookaround = true;
            } else if (a == '<' && (isAsciiAlpha(peek(3)) || peek(3) == '_')) {
                length = 3; // a named group; PCRE2 checks the name
            } else {
                return false; // (?i), (?>, (?|, (?#, (?P, (?R, (?(, ...
            }
        }
        groups_.push_back(lookaround);
        last_ = Last::nothing;
        copy(length);
        return true;
    }

    // \uHHHH: a surrogate pair is one code point under `u`; a lone surrogate
    // matches a lone UTF-16 unit, which UTF-8 text never holds, so it is
    // replaced by U+FFFD to keep the pattern's shape for PCRE2.
    bool unicodeEscape()
    {
        if (peek(2) == '{') {
            size_t j = i_ + 3;
            while (j < p_.size() && isHexDigit(p_[j]))
                ++j;
            if (j == i_ + 3 || j >= p_.size() || p_[j] != '}')
                return false;
            copy(j + 1 - i_); // PCRE2 reads \u{...} itself, and checks the range
            return true;
        }
        auto fourHex = [&](size_t at) {
            if (at + 4 > p_.size())
                return false;
            for (size_t k = 0; k < 4; ++k) {
                if (!isHexDigit(p_[at + k]))
                    return false;
            }
            return true;
        };
        if (!fourHex(i_ + 2))
            return false;
        const unsigned unit = hexNumber(p_.substr(i_ + 2, 4));
        if (unit < 0xD800 || unit > 0xDFFF) {
            copy(6);
            return true;
        }
        if (unit <= 0xDBFF && p_.substr(i_ + 6, 2) == "\\u" && fourHex(i_ + 8)) {
            const unsigned low = hexNumber(p_.substr(i_ + 8, 4));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                const unsigned cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                std::string spelled = "\\u{";
                for (int shift = 20; shift >= 0; shift -= 4)
                    spelled += hexDigit(cp >> shift, HexCase::upper);
                out_ += spelled + "}";
                i_ += 12;
                return true;
            }
        }
        out_ += "\\u{FFFD}";
        i_ += 6;
        return true;
    }

    bool escape()
    {
        if (i_ + 1 >= p_.size())
            return false; // a trailing backslash
        const char d = p_[i_ + 1];
        bool atom = true;
        if (isSyntaxCharacter(d) || (inClass_ && d == '-')) {
            copy(2);
        } else if (std::string_view("dDwWsSfnrtv").find(d) != std::string_view::npos) {
            copy(2);
        } else if (d == 'b' || d == 'B') {
            if (inClass_ && d == 'B')
                return false;
            atom = inClass_; // \b in a class is a backspace, outside an assertion
            copy(2);
        } else if (d == '0') {
            if (isAsciiDigit(peek(2)))
                return false;
            copy(2);
        } else if (d >= '1' && d <= '9') {
            if (inClass_)
                return false;
            // A back reference whatever its value; PCRE2 would read \12 as
            // an octal escape when there are fewer than 12 groups.
            size_t j = i_ + 1;
            while (j < p_.size() && isAsciiDigit(p_[j]))
                ++j;
            if (j - (i_ + 1) > 5)
                return false;
            out_ += "\\g{";
            out_.append(p_.substr(i_ + 1, j - (i_ + 1)));
            out_ += '}';
            i_ = j;
        } else if (d == 'c') {
            if (!isAsciiAlpha(peek(2)))
                return false;
            copy(3);
        } else if (d == 'x') {
            if (!isHexDigit(peek(2)) || !isHexDigit(peek(3)))
                return false;
            copy(4);
        } else if (d == 'u') {
            if (!unicodeEscape())
                return false;
        } else if (d == 'p' || d == 'P') {
            if (peek(2) != '{')
                return false;
            const size_t close = p_.find('}', i_ + 3);
            if (close == std::string_view::npos || close == i_ + 3)
                return false;
            copy(close + 1 - i_);
        } else if (d == 'k') {
            if (inClass_ || peek(2) != '<')
                return false;
            const size_t close = p_.find('>', i_ + 3);
            if (close == std::string_view::npos || close == i_ + 3)
                return false;
            copy(close + 1 - i_);
        } else {
            return false; // identity escapes of other characters are errors under `u`
        }
        if (!inClass_)
            last_ = atom ? Last::atom : Last::nothing;
        return true;
    }

    std::string_view p_;
    std::string out_;
    size_t i_ = 0;
    bool inClass_ = false;
    std::vector<bool> groups_; // open groups; true for lookarounds
    Last last_ = Last::nothing;
};

} // namespace

bool isValidJavaScriptRegex(std::string_view pattern)
{
    if (pattern.size() > Regex::kMaxPatternLength)
        return false;
    Scanner scanner(pattern);
    if (!scanner.run())
        return false;
    const std::string& translated = scanner.translated();

    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    if (!context)
        return false;
    // \uHHHH, \u{...} and \xHH as ECMAScript reads them; [] and [^] as
    // ECMAScript's empty and everything classes.
    pcre2_set_compile_extra_options(context, PCRE2_EXTRA_ALT_BSUX);
    const uint32_t options = PCRE2_UTF | PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS | PCRE2_MATCH_UNSET_BACKREF;
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.c_str()), translated.size(), options,
                                     &errorCode, &errorOffset, context);
    pcre2_compile_context_free(context);
    const bool valid = code != nullptr;
    pcre2_code_free(code);
    return valid;
}

} // namespace ostra
