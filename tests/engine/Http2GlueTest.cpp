// The HTTP/2 glue towards servers fed with recorded and random server bytes:
// the fuzz target's corpus, replayed.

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
    const auto corpus = vardun::testing::sourceRoot() / "engine/fuzz/corpus/http2";
    size_t replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(ostra::proxy::playbook::checkInvariants(input), "") << entry.path().filename();
        ++replayed;
    }
    EXPECT_GE(replayed, 10u);
}

} // namespace
