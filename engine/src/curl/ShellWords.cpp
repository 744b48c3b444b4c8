#include "curl/ShellWords.h"

#include "ffi/Boundary.h"
#include "text/Ascii.h"
#include "text/Hex.h"
#include "text/Utf8.h"

namespace ostra::curl {

namespace {

bool isNameStart(char c)
{
    return isAsciiAlpha(c) || c == '_';
}

bool isOctal(char c)
{
    return c >= '0' && c <= '7';
}

// The text after an unquoted or double-quoted "$" that bash would expand;
// empty when the "$" stands for itself.
bool startsExpansion(std::string_view text, size_t at)
{
    if (at >= text.size())
        return false;
    const char c = text[at];
    if (isNameStart(c) || isAsciiDigit(c) || c == '{' || c == '(' || c == '[')
        return true;
    switch (c) {
    case '@':
    case '*':
    case '#':
    case '?':
    case '$':
    case '!':
    case '-':
        return true;
    default:
        return false;
    }
}

[[noreturn]] void failExpansion(std::string_view text, size_t dollar)
{
    // Name the expansion without running past its first few characters.
    size_t end = dollar + 1;
    if (end < text.size() && (text[end] == '{' || text[end] == '(' || text[end] == '['))
        ++end;
    while (end < text.size() && end - dollar < 32 && (isNameStart(text[end]) || isAsciiDigit(text[end])))
        ++end;
    if (end == dollar + 1 && end < text.size())
        ++end;
    throw EngineFailure("Unsupported shell expansion: " + sanitizedUtf8(text.substr(dollar, end - dollar)));
}

class Splitter {
public:
    explicit Splitter(std::string_view text) : text_(text) {}

    std::vector<std::string> run()
    {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (isHttpWhitespace(c)) {
                endWord();
                ++pos_;
                continue;
            }
            if (c == '#' && !inWord_) {
                while (pos_ < text_.size() && text_[pos_] != '\n')
                    ++pos_;
                continue;
            }
            if (c == '|' || c == ';' || (c == '&' && !nextIs('>'))) {
                endWord();
                break; // the rest is another command
            }
            if (c == '>' || c == '<' || c == '&') {
                redirection();
                continue;
            }
            if (c == '(' || c == ')') {
                throw EngineFailure(std::string("Unsupported shell syntax: ") + c);
            }
            if (c == '`')
                throw EngineFailure("Unsupported shell expansion: `");
            if (c == '\\') {
                // A continuation joins lines and leaves the word as it was;
                // one left at the very end (a partly copied command) too.
                if (const size_t n = continuationLength(pos_)) {
                    pos_ += n;
                    continue;
                }
                if (pos_ + 1 == text_.size()) {
                    ++pos_;
                    continue;
                }
            }
            wordPart(c);
        }
        endWord();
        return std::move(words_);
    }

private:
    bool nextIs(char c) const { return pos_ + 1 < text_.size() && text_[pos_ + 1] == c; }

    // A backslash, then a line break (CR LF too) to remove, or a character.
    size_t continuationLength(size_t at) const
    {
        if (at + 1 < text_.size() && text_[at + 1] == '\n')
            return 2;
        if (at + 2 < text_.size() && text_[at + 1] == '\r' && text_[at + 2] == '\n')
            return 3;
        return 0;
    }

    void endWord()
    {
        if (inWord_)
            words_.push_back(std::move(word_));
        word_.clear();
        inWord_ = false;
        quotedInWord_ = false;
    }

    void backslash()
    {
        if (const size_t n = continuationLength(pos_)) {
            pos_ += n;
            return;
        }
        if (pos_ + 1 >= text_.size()) {
            word_ += '\\';
            ++pos_;
            return;
        }
        word_ += text_[pos_ + 1];
        pos_ += 2;
    }

    void singleQuoted()
    {
        const size_t close = text_.find('\'', pos_ + 1);
        if (close == std::string_view::npos)
            throw EngineFailure("Unterminated single quote in the curl command");
        word_.append(text_.substr(pos_ + 1, close - pos_ - 1));
        quotedInWord_ = true;
        pos_ = close + 1;
    }

    // After the opening quote.
    void doubleQuoted()
    {
        quotedInWord_ = true;
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '"') {
                ++pos_;
                return;
            }
            if (c == '\\') {
                if (const size_t n = continuationLength(pos_)) {
                    pos_ += n;
                    continue;
                }
                if (pos_ + 1 < text_.size()) {
                    const char next = text_[pos_ + 1];
                    if (next == '\\' || next == '"' || next == '$' || next == '`') {
                        word_ += next;
                        pos_ += 2;
                        continue;
                    }
                }
                word_ += '\\';
                ++pos_;
                continue;
            }
            if (c == '$' && printfSubstitution())
                continue;
            if (c == '$' && startsExpansion(text_, pos_ + 1))
                failExpansion(text_, pos_);
            if (c == '`')
                throw EngineFailure("Unsupported shell expansion: `");
            word_ += c;
            ++pos_;
        }
        throw EngineFailure("Unterminated double quote in the curl command");
    }

    // At "$": $(printf '...') whose format holds only text, octal escapes
    // and "%%" (the bytes a quoted word cannot show as text) is read for the
    // bytes it writes, less the NULs and final line breaks the substitution
    // drops. Answers whether it was one.
    bool printfSubstitution()
    {
        constexpr std::string_view kOpen = "$(printf '";
        if (text_.substr(pos_, kOpen.size()) != kOpen)
            return false;
        const size_t formatStart = pos_ + kOpen.size();
        const size_t close = text_.find('\'', formatStart);
        if (close == std::string_view::npos || close + 1 >= text_.size() || text_[close + 1] != ')')
            return false;
        std::string bytes;
        for (size_t at = formatStart; at < close;) {
            const char c = text_[at];
            if (c == '%') {
                if (at + 1 >= close || text_[at + 1] != '%')
                    return false;
                bytes += '%';
                at += 2;
            } else if (c == '\\') {
                size_t end = at + 1;
                unsigned value = 0;
                while (end < close && end < at + 4 && isOctal(text_[end]))
                    value = value * 8 + static_cast<unsigned>(text_[end++] - '0');
                if (end == at + 1)
                    return false;
                bytes += static_cast<char>(value & 0xFF);
                at = end;
            } else {
                bytes += c;
                ++at;
            }
        }
        while (!bytes.empty() && bytes.back() == '\n')
            bytes.pop_back();
        for (char b : bytes) {
            if (b != '\0')
                word_ += b;
        }
        pos_ = close + 2;
        return true;
    }

    void dollar()
    {
        if (nextIs('\'')) {
            pos_ += 2;
            ansiC();
            return;
        }
        if (nextIs('"')) {
            pos_ += 2;
            doubleQuoted();
            return;
        }
        if (startsExpansion(text_, pos_ + 1))
            failExpansion(text_, pos_);
        word_ += '$';
        ++pos_;
    }

    // After $'. bash ends the word's text at a NUL; the rest of the quoted
    // part is read and dropped.
    void ansiC()
    {
        quotedInWord_ = true;
        bool ended = false;
        auto put = [&](char32_t codePoint) {
            if (codePoint == 0)
                ended = true;
            if (ended)
                return;
            appendCodePoint(codePoint, word_);
        };
        auto putByte = [&](unsigned value) {
            if (value == 0)
                ended = true;
            if (!ended)
                word_ += static_cast<char>(value);
        };
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '\'') {
                ++pos_;
                return;
            }
            if (c != '\\' || pos_ + 1 >= text_.size()) {
                if (!ended)
                    word_ += c;
                ++pos_;
                continue;
            }
            const char e = text_[pos_ + 1];
            pos_ += 2;
            switch (e) {
            case 'a':
                putByte(7);
                break;
            case 'b':
                putByte(8);
                break;
            case 'e':
            case 'E':
                putByte(27);
                break;
            case 'f':
                putByte(12);
                break;
            case 'n':
                putByte(10);
                break;
            case 'r':
                putByte(13);
                break;
            case 't':
                putByte(9);
                break;
            case 'v':
                putByte(11);
                break;
            case '\\':
            case '\'':
            case '"':
            case '?':
                putByte(static_cast<unsigned char>(e));
                break;
            case 'c':
                if (pos_ < text_.size()) {
                    putByte(static_cast<unsigned char>(text_[pos_]) & 0x1F);
                    ++pos_;
                } else {
                    putByte('\\');
                    putByte('c');
                }
                break;
            case 'x':
            case 'u':
            case 'U': {
                const size_t maxDigits = e == 'x' ? 2 : (e == 'u' ? 4 : 8);
                uint32_t value = 0;
                size_t digits = 0;
                while (digits < maxDigits && pos_ < text_.size() && hexValue(text_[pos_]) >= 0) {
                    value = value * 16 + static_cast<uint32_t>(hexValue(text_[pos_]));
                    ++pos_;
                    ++digits;
                }
                if (digits == 0) {
                    putByte('\\');
                    putByte(static_cast<unsigned char>(e));
                } else if (e == 'x') {
                    putByte(value);
                } else {
                    put(value > 0x10FFFF ? char32_t {0xFFFD} : static_cast<char32_t>(value));
                }
                break;
            }
            default:
                if (isOctal(e)) {
                    unsigned value = static_cast<unsigned>(e - '0');
                    for (int i = 0; i < 2 && pos_ < text_.size() && isOctal(text_[pos_]); ++i, ++pos_)
                        value = value * 8 + static_cast<unsigned>(text_[pos_] - '0');
                    putByte(value & 0xFF);
                } else {
                    putByte('\\');
                    putByte(static_cast<unsigned char>(e));
                }
            }
        }
        throw EngineFailure("Unterminated $' quote in the curl command");
    }

    // >, >>, <, &>, N>, N>&M, >&M: the target word is dropped.
    void redirection()
    {
        // A word made only of digits right before the operator is its file
        // descriptor.
        if (inWord_ && !quotedInWord_ && !word_.empty() && word_.find_first_not_of("0123456789") == std::string::npos) {
            word_.clear();
            inWord_ = false;
        } else {
            endWord();
        }
        const char op = text_[pos_];
        if (op == '<' && (nextIs('<') || nextIs('(')))
            throw EngineFailure(std::string("Unsupported shell syntax: <") + text_[pos_ + 1]);
        if (op == '>' && nextIs('('))
            throw EngineFailure("Unsupported shell syntax: >(");
        ++pos_;
        while (pos_ < text_.size() && (text_[pos_] == '>' || text_[pos_] == '&' || text_[pos_] == '|'))
            ++pos_;
        while (pos_ < text_.size() && isOws(text_[pos_]))
            ++pos_;
        // Read the target as a word and forget it.
        Splitter target(text_.substr(pos_));
        const size_t used = target.oneWord();
        pos_ += used;
    }

    // One piece of a word starting at `c`: a quoted part, an escape, an
    // expansion or a plain character.
    void wordPart(char c)
    {
        inWord_ = true;
        switch (c) {
        case '\\':
            backslash();
            break;
        case '\'':
            singleQuoted();
            break;
        case '"':
            ++pos_;
            doubleQuoted();
            break;
        case '$':
            dollar();
            break;
        default:
            word_ += c;
            ++pos_;
        }
    }

    // Reads one word from the start; answers the bytes it took.
    size_t oneWord()
    {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (isHttpWhitespace(c) || c == '|' || c == ';' || c == '&' || c == '>' || c == '<' || c == '(' || c == ')')
                break;
            if (c == '`')
                throw EngineFailure("Unsupported shell expansion: `");
            wordPart(c);
        }
        return pos_;
    }

    std::string_view text_;
    size_t pos_ = 0;
    std::string word_;
    bool inWord_ = false;
    bool quotedInWord_ = false;
    std::vector<std::string> words_;
};

bool isSafeBare(char c)
{
    return isAsciiAlphanumeric(c) || c == '_' || c == '-' || c == '.' || c == '/' || c == ':' || c == ',' || c == '+'
           || c == '=' || c == '@' || c == '%';
}

// The length of the character at `at` when it can sit in single quotes as it
// is: well-formed UTF-8 other than C0 controls (but TAB and LF), DEL and C1
// controls; 0 when it cannot.
size_t quotableLength(std::string_view word, size_t at)
{
    const auto step = utf8Step(word, at);
    if (!step.valid)
        return 0;
    const auto c = static_cast<unsigned char>(word[at]);
    if (step.length == 1 && ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F))
        return 0;
    if (step.length == 2 && c == 0xC2 && static_cast<unsigned char>(word[at + 1]) < 0xA0)
        return 0;
    return step.length;
}

} // namespace

bool isShellText(std::string_view word)
{
    for (size_t at = 0; at < word.size();) {
        const size_t length = quotableLength(word, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

std::string printfOctal(std::string_view bytes)
{
    std::string out;
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        out += '\\';
        out += static_cast<char>('0' + ((c >> 6) & 7));
        out += static_cast<char>('0' + ((c >> 3) & 7));
        out += static_cast<char>('0' + (c & 7));
    }
    return out;
}

std::vector<std::string> splitShellWords(std::string_view command)
{
    return Splitter(command).run();
}

std::string quoteShellWord(std::string_view word)
{
    if (!word.empty()) {
        bool bare = true;
        for (char c : word)
            bare = bare && isSafeBare(c);
        // "=" or "@" first could read as something else to some shells.
        if (bare && word.front() != '=' && word.front() != '@')
            return std::string(word);
    }
    // Text in single quotes, which every POSIX shell reads byte for byte;
    // the bytes a command line cannot show as text between them, written by
    // printf in a command substitution (never a line break, which it would
    // drop at the end). A NUL cannot be part of an argument: it is left out.
    std::string out;
    if (word.empty())
        return "''";
    size_t at = 0;
    while (at < word.size()) {
        size_t end = at;
        while (end < word.size()) {
            const size_t length = quotableLength(word, end);
            if (length == 0)
                break;
            end += length;
        }
        if (end > at) {
            out += '\'';
            for (char c : word.substr(at, end - at)) {
                if (c == '\'')
                    out += "'\\''";
                else
                    out += c;
            }
            out += '\'';
            at = end;
            continue;
        }
        while (end < word.size() && quotableLength(word, end) == 0)
            ++end;
        std::string bytes;
        for (char c : word.substr(at, end - at)) {
            if (c != '\0')
                bytes += c;
        }
        if (!bytes.empty())
            out += "\"$(printf '" + printfOctal(bytes) + "')\"";
        at = end;
    }
    return out.empty() ? "''" : out;
}

} // namespace ostra::curl
