// libFuzzer target for the curl command reader. Built with clang it is a
// libFuzzer program; with VARDUN_FUZZ_REPLAY_MAIN a plain program that
// replays the files and folders named on its command line.
//
// Checks, besides the sanitizers: the reader only ever fails with
// EngineFailure; a document it writes is valid JSON; every word the shell
// splitter reads comes back unchanged once quoted and read again.

#include "curl/CurlCommand.h"
#include "curl/ShellWords.h"
#include "ffi/Boundary.h"
#include "json/JsonDocument.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void failure(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    try {
        const std::string json = ostra::curl::commandToJson(input);
        try {
            ostra::json::Document::parse(json);
        } catch (const ostra::EngineFailure& e) {
            failure("invalid document", e.message() + " in " + json);
        }
    } catch (const ostra::EngineFailure&) {
    }

    std::vector<std::string> words;
    try {
        words = ostra::curl::splitShellWords(input);
    } catch (const ostra::EngineFailure&) {
        return 0;
    }
    std::string line;
    for (const auto& word : words) {
        // A NUL cannot be part of an argument (bash ends the word there).
        if (word.find('\0') != std::string::npos)
            return 0;
        line += ostra::curl::quoteShellWord(word);
        line += ' ';
    }
    std::vector<std::string> back;
    try {
        back = ostra::curl::splitShellWords(line);
    } catch (const ostra::EngineFailure& e) {
        failure("quoted words do not read back", e.message() + " in " + line);
    }
    if (back != words)
        failure("quoted words read back differently", line);
    return 0;
}

#ifdef VARDUN_FUZZ_REPLAY_MAIN
#include "ReplayMain.h"
#endif
