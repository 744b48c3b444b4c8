// libFuzzer target for Http1Parser. Built with clang it is a libFuzzer
// program (run it with a corpus folder, or replay files by naming them);
// with VARDUN_FUZZ_REPLAY_MAIN it is a plain program that replays the files
// and folders given on its command line.

#include "Http1Playbook.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace playbook = ostra::http::playbook;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
#if defined(VARDUN_FUZZ_REQUESTS)
    const std::string failure = playbook::checkInvariants(playbook::requestStream(input));
#elif defined(VARDUN_FUZZ_RESPONSES)
    const std::string failure = playbook::checkInvariants(playbook::responseStream(input));
#else
    const std::string failure = playbook::checkInvariants(input);
#endif
    if (!failure.empty()) {
        std::fprintf(stderr, "%s", failure.c_str());
        std::abort();
    }
    return 0;
}

#ifdef VARDUN_FUZZ_REPLAY_MAIN
#include "ReplayMain.h"
#endif
