// libFuzzer target for the HTTP/2 glue towards clients (with
// VARDUN_FUZZ_REPLAY_MAIN a plain program replaying the files and folders
// named on its command line): a client's frames in, what the exchanges read
// out, checked by Http2ClientPlaybook.h.

#include "Http2ClientPlaybook.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string fault = ostra::proxy::clientplaybook::checkInvariants(
        std::string_view(reinterpret_cast<const char*>(data), size));
    if (!fault.empty()) {
        std::fprintf(stderr, "%s\n", fault.c_str());
        std::abort();
    }
    return 0;
}

#ifdef VARDUN_FUZZ_REPLAY_MAIN
#include "ReplayMain.h"
#endif
