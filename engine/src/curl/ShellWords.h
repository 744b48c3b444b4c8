#pragma once

// The words of a shell command line, as bash would hand them to the program,
// and the reverse: a word written so that bash reads it back unchanged.

#include <string>
#include <string_view>
#include <vector>

namespace ostra::curl {

// Splits at unquoted blanks (space, tab, CR, LF) and removes the quoting:
// '...', "..." (\\ \" \$ \` and a line break escaped), $'...' (ANSI-C
// escapes; a NUL ends the text as in bash), $"..." (as "..."), backslash
// escapes, backslash-newline continuations (also before CR LF) and comments.
// An unquoted |, ; or & ends the command: what follows is another command.
// Redirections (>, >>, <, 2>&1, &>) are dropped with their target. Variable,
// command and arithmetic expansion, here-documents and subshells cannot be
// known from the text alone and throw EngineFailure, as does an unterminated
// quote.
std::vector<std::string> splitShellWords(std::string_view command);

// The word as bash reads it back: bare when every byte is safe, else in
// single quotes when it is printable UTF-8, else as $'...' with escapes.
// A NUL cannot be part of an argument; it is written as \x00, which bash
// reads as the end of the word.
std::string quoteShellWord(std::string_view word);

} // namespace ostra::curl
