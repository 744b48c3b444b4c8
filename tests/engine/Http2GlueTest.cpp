// The HTTP/2 glue fed with recorded and random bytes: the fuzz targets'
// corpora, replayed (towards servers and towards clients).

#include "engine/fuzz/Http2ClientPlaybook.h"
#include "engine/fuzz/Http2Playbook.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

TEST(Http2GlueFuzzCorpus, EveryInputKeepsTheInvariants)
{
    struct Corpus {
        const char* folder;
        std::string (*check)(std::string_view);
    };
    for (const Corpus& c : {Corpus {"http2", &ostra::proxy::playbook::checkInvariants},
                            Corpus {"http2-client", &ostra::proxy::clientplaybook::checkInvariants}}) {
        SCOPED_TRACE(c.folder);
        size_t replayed = 0;
        for (const auto& entry :
             std::filesystem::directory_iterator(vardun::testing::sourceRoot() / "engine/fuzz/corpus" / c.folder)) {
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(c.check(input), "") << entry.path().filename();
            ++replayed;
        }
        EXPECT_GE(replayed, 10u);
    }
}

} // namespace
