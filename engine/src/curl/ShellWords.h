#pragma once

// The words of a shell command line, as bash would hand them to the program,
// and the reverse: a word written so that every POSIX shell (dash, bash,
// zsh) reads it back unchanged.

#include <string>
#include <string_view>
#include <vector>

namespace ostra::curl {

// Splits at unquoted blanks (space, tab, CR, LF) and removes the quoting:
// '...', "..." (\\ \" \$ \` and a line break escaped), $'...' (ANSI-C
// escapes; a NUL ends the text as in bash), $"..." (as "..."), "$(printf
// '...')" with a format of text, octal escapes and %% (as quoteShellWord
// writes bytes that are not text), backslash
// escapes, backslash-newline continuations (also before CR LF) and comments.
// An unquoted |, ; or & ends the command: what follows is another command.
// Redirections (>, >>, <, 2>&1, &>) are dropped with their target. Variable,
// command and arithmetic expansion, here-documents and subshells cannot be
// known from the text alone and throw EngineFailure, as does an unterminated
// quote.
std::vector<std::string> splitShellWords(std::string_view command);

// The word as a POSIX shell reads it back: bare when every byte is safe,
// else in single quotes where it is UTF-8 text (line breaks and tabs
// included), with the other bytes written by "$(printf '\ooo')" in between.
// A NUL cannot be part of an argument; it is left out.
std::string quoteShellWord(std::string_view word);

// Whether quoteShellWord writes every byte of `word` as text in quotes.
bool isShellText(std::string_view word);

// A printf format that writes `bytes` exactly: each as its octal escape.
std::string printfOctal(std::string_view bytes);

} // namespace ostra::curl
