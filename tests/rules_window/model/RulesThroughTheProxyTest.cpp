// The rules window's road to the wire: a rule written and saved through the
// workspace changes the next request that curl sends through the running
// proxy to a loopback origin, once the engine has read the saved file.

#include "core/services/RuntimeService.h"
#include "rules_window/model/RulesWorkspaceModel.h"
#include "tests/core/ProxiesControllerFixture.h"
#include "tests/engine/ProxyTestSupport.h"
#include "tests/rules_window/model/RulesWindowModelTestSupport.h"

#include <gtest/gtest.h>

namespace vardun {
namespace {

namespace fs = std::filesystem;
using proxytest::CurlResult;
using proxytest::Origin;
using proxytest::runCurl;
using proxytest::standardHandler;

class RulesThroughTheProxyTest : public testing::ProxiesControllerTest {
protected:
    testing::TemporaryDirectory trash;
    RulesItemRemover remover = [this](const std::vector<RulesRemovedItem>& items) {
        for (const auto& item : items)
            fs::rename(item.url, trash.path() / item.url.filename());
    };
};

TEST_F(RulesThroughTheProxyTest, ARuleSavedInTheWorkspaceChangesTheNextRequest)
{
    const fs::path root = RulesStorageLocation::rulesRootDirectory();
    RulesLibraryStore(root, remover).createProfile(QStringLiteral("Window"));
    Origin origin(standardHandler);
    const std::string url = "http://127.0.0.1:" + std::to_string(origin.port()) + "/hello";
    const auto headers = [&] {
        const CurlResult result = runCurl({"-s", "-D", "-", "-o", "/dev/null", "-x", proxyUrl, url});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return result.out;
    };
    ASSERT_EQ(headers().find("x-rule:"), std::string::npos);

    RulesWorkspaceModel workspace(RulesLibraryStore(root, remover), remover);
    workspace.reload();
    ASSERT_EQ(workspace.snapshot().displayedProfileName, QStringLiteral("Window"));
    const auto document = workspace.openDocument(
        RulesOutlineItemID::rule({QStringLiteral("Examples"), QStringLiteral("Welcome")}));
    document->updateDraftText(
        QStringLiteral("description = \"Written in the rules window\"\n\n"
                       "[match]\nhost = [\"127.0.0.1:*\"]\n\n"
                       "[[action]]\n"
                       "set_response_header = { name = \"X-Rule\", value = \"from-the-window\" }\n"));
    workspace.saveDocuments({{document, false}});
    ASSERT_FALSE(document->hasUnsavedChanges());

    // The engine reloads its rules on its own once the folder settles.
    std::string seen;
    const bool applied = testing::spinUntil(
        [&] {
            seen = headers();
            return seen.find("x-rule: from-the-window") != std::string::npos
                   || seen.find("X-Rule: from-the-window") != std::string::npos;
        },
        std::chrono::seconds(30));
    EXPECT_TRUE(applied) << seen;
}

} // namespace
} // namespace vardun
