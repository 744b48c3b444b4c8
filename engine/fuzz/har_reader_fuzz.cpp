// libFuzzer target for the HAR reader (with VARDUN_FUZZ_REPLAY_MAIN a plain
// program replaying the files and folders named on its command line). Each
// input is imported from memory; whatever imports must export and import
// again with as many flows.

#include "ffi/Boundary.h"
#include "har/HarReader.h"
#include "har/HarWriter.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::shared_ptr<ostra::flow::Flow>> flows;
    try {
        flows = ostra::har::importBytes(input);
    } catch (const ostra::EngineFailure&) {
        return 0; // a refusal with its reason
    }
    char* written = nullptr;
    size_t writtenSize = 0;
    std::FILE* out = open_memstream(&written, &writtenSize);
    if (!out)
        return 0;
    try {
        ostra::har::writeHar(out, flows, {});
    } catch (const ostra::EngineFailure& e) {
        std::fprintf(stderr, "export failed: %s\n", e.message().c_str());
        std::abort();
    }
    std::fclose(out);
    const std::string document(written, writtenSize);
    std::free(written);
    try {
        const auto again = ostra::har::importBytes(document);
        if (again.size() != flows.size()) {
            std::fprintf(stderr, "%zu flows imported, %zu after a round trip\n", flows.size(), again.size());
            std::abort();
        }
    } catch (const ostra::EngineFailure& e) {
        std::fprintf(stderr, "our own export was refused: %s\n", e.message().c_str());
        std::abort();
    }
    return 0;
}

#ifdef VARDUN_FUZZ_REPLAY_MAIN
#include "ReplayMain.h"
#endif
