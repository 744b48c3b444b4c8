// libFuzzer target for the session archive reader: each input is written to
// a file and imported, then what a session reads of the flows is read.
// Built without clang (VARDUN_FUZZ_REPLAY_MAIN) it replays the files and
// folders named on its command line.

#include "archive/Archive.h"
#include "ffi/Boundary.h"
#include "ScratchFile.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Named as an archive is saved.
const std::string& scratchPath()
{
    static const std::string path = fuzzScratchPath("archive-fuzz") + ".vardun";
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = scratchPath();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        const auto flows = ostra::archive::importArchive(path);
        std::vector<const ostra::flow::Flow*> list;
        for (const auto& flow : flows) {
            list.push_back(flow.get());
            (void)flow->durationNanos();
            (void)flow->responseDecompressedSize();
            if (auto request = flow->request())
                (void)request->detection();
        }
        (void)ostra::archive::exportCsv(list);
    } catch (const ostra::EngineFailure&) {
        // A refused file is an answer.
    }
    return 0;
}

#ifdef VARDUN_FUZZ_REPLAY_MAIN
#include "ReplayMain.h"
#endif
