#include "inspectors/InspectorRegistry.h"
#include "inspectors/MultipartInspector.h"
#include "inspectors/views/MultipartView.h"
#include "tests/inspectors/InspectorTestMessages.h"

#include <gtest/gtest.h>

#include <QLabel>

namespace vardun {
namespace {

const std::string kTwoFields = "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\none\r\n"
                               "--XyZ\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\ntwo\r\n--XyZ--\r\n";

size_t cardCount(const MultipartInspector& inspector)
{
    return inspector.multipartView() ? inspector.multipartView()->cards().size() : 0;
}

TEST(MultipartInspector, IsRegisteredAsTheMultipartTabThatNeedsTheBody)
{
    const MessageInspectorClass* multipartClass = messageInspectorClass(InspectorIdentifier::multipart());
    ASSERT_TRUE(multipartClass);
    EXPECT_TRUE(multipartClass->requiresBody);
}

TEST(MultipartInspector, ShowsFormDataOnlyWithItsBoundary)
{
    const struct {
        const char* contentType;
        size_t cards;
    } cases[] = {
        {"multipart/form-data; boundary=XyZ", 2},
        {"Multipart/Form-Data; boundary=XyZ", 2},
        {"multipart/form-data; boundary=\"XyZ\"", 2},
        {"multipart/mixed; boundary=XyZ", 0},
        {"multipart/form-data", 0},
        {"multipart/form-data; boundary=", 0},
        {"multipart/form-data; boundary=Other", 0},
        {"text/plain", 0},
    };
    for (const auto& c : cases) {
        auto inspector = MultipartInspector::make({});
        inspector->inspect(testing::multipartRequest(c.contentType, kTwoFields));
        EXPECT_EQ(cardCount(*inspector), c.cards) << c.contentType;
    }
    auto inspector = MultipartInspector::make({});
    inspector->inspect(testing::parsedRequest("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n"));
    EXPECT_EQ(inspector->multipartView(), nullptr) << "no Content-Type";
}

TEST(MultipartInspector, ResetEmptiesTheTabAndTheNextRequestShowsOnlyItsParts)
{
    auto inspector = MultipartInspector::make({});
    inspector->inspect(testing::multipartRequest("multipart/form-data; boundary=XyZ", kTwoFields));
    ASSERT_EQ(cardCount(*inspector), 2u);
    EXPECT_EQ(inspector->multipartView()->cards()[0]->nameLabel()->text(), QStringLiteral("a"));
    inspector->reset();
    EXPECT_EQ(inspector->multipartView(), nullptr);
    inspector->inspect(testing::multipartRequest(
        "multipart/form-data; boundary=XyZ", "--XyZ\r\nContent-Disposition: form-data; name=\"c\"\r\n\r\n3\r\n--XyZ--"));
    ASSERT_EQ(cardCount(*inspector), 1u);
    EXPECT_EQ(inspector->findChildren<MultipartView*>().size(), 1);
}

TEST(MultipartInspector, HostileBodiesShowWhatTheEngineFindsAndNeverCrash)
{
    const std::string manyParts = [] {
        std::string body;
        for (int i = 0; i < 3000; ++i)
            body += "--XyZ\r\nContent-Disposition: form-data; name=\"f" + std::to_string(i) + "\"\r\n\r\nv\r\n";
        return body + "--XyZ--\r\n";
    }();
    const struct {
        std::string body;
        std::optional<size_t> cards; // none: whatever the engine finds
    } cases[] = {
        {"--XyZ\r\nContent-Disposition: form-data; name=\"cut\"\r\n\r\nno closing line", 1},
        {"--XyZ--\r\n", 0},
        {"garbage without any delimiter", 0},
        {std::string("--XyZ\r\n\r\n\0\0\0\r\n--XyZ--", 22), std::nullopt},
        {"--XyZ\r\nContent-Disposition: form-data; name=\"x\"; filename=\"/etc/passwd\"\r\n"
         "Content-Type: \x01\x02\xff\r\n\r\n\xff\xfe\r\n--XyZ--",
         1},
        {"--XyZ\r\nContent-Disposition: form-data; name=\"" + std::string(10000, 'n') + "\"\r\n\r\nv\r\n--XyZ--", 1},
        {manyParts, 3000},
    };
    for (const auto& c : cases) {
        auto inspector = MultipartInspector::make({});
        inspector->inspect(testing::multipartRequest("multipart/form-data; boundary=XyZ", c.body));
        if (c.cards) {
            EXPECT_EQ(cardCount(*inspector), *c.cards) << c.body.substr(0, 60);
        }
        inspector->reset();
    }
}

} // namespace
} // namespace vardun
