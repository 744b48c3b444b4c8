// libFuzzer target for telling files of flows apart by their first bytes:
// each input is told from memory and, written to a file, from the file;
// the two must agree. Built without clang (VARDUN_FUZZ_REPLAY_MAIN) it
// replays the files and folders named on its command line.

#include "archive/FileKind.h"
#include "ffi/Boundary.h"
#include "ScratchFile.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

const std::string& scratchPath()
{
    static const std::string path = fuzzScratchPath("file-kind-fuzz");
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto inMemory = ostra::archive::fileKindOf(input.substr(0, ostra::archive::kFileKindHeadBytes));
    (void)ostra::archive::fileKindOf(input);
    {
        std::ofstream out(scratchPath(), std::ios::binary | std::ios::trunc);
        out.write(input.data(), static_cast<std::streamsize>(input.size()));
    }
    try {
        if (ostra::archive::fileKindOfFile(scratchPath()) != inMemory) {
            std::fprintf(stderr, "the file and its bytes were told apart differently\n");
            std::abort();
        }
    } catch (const ostra::EngineFailure& e) {
        std::fprintf(stderr, "a readable file was refused: %s\n", e.message().c_str());
        std::abort();
    }
    return 0;
}

#ifdef VARDUN_FUZZ_REPLAY_MAIN
#include "ReplayMain.h"
#endif
