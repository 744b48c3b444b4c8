#include "tests/support/EditorRenderer.h"

#include "editor/EditorBridge.h"
#include "editor/EditorView.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace vardun::testing {
namespace {

// The page is made before the first test, whichever it is: with the flag, a
// page made as the renderer of a page just closed ends would be given that
// renderer and never load, so the renderer is kept from the start (when a
// viewer takes the warm page, the next is warmed before any page goes). It
// goes before the application and its profile do (a page that outlives the
// profile takes the engine down), as at the program's quit, which a test
// program never reaches.
class EditorRendererEnvironment final : public ::testing::Environment {
public:
    void SetUp() override { warmUpEditorPages(); }
    void TearDown() override { endEditorPagesWarmUp(); }
};

// Before main(): the flag is read once, when the web engine starts, and a
// test of another fixture may start it before any of these.
[[maybe_unused]] const bool flagSet = [] {
    const char* flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const std::string current = flags ? flags : "";
    if (current.find(kEditorPagesShareOneProcessFlag) == std::string::npos)
        ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", (current + ' ' + kEditorPagesShareOneProcessFlag).c_str(), 1);
    ::testing::AddGlobalTestEnvironment(new EditorRendererEnvironment);
    return true;
}();

} // namespace

void keepEditorRendererRunning()
{
    // A page answers late on a loaded machine: the editor's own waits (5 s,
    // then its question) would turn that into a test's failure.
    EditorBridge::setWaitSecondsForTesting(std::chrono::duration<double>(kPatientLimit).count());
    ASSERT_NE(warmUpEditorPages(), nullptr) << "the editor's pages are missing";
    // The renderer's start is the long part on a busy machine; a minute
    // only bounds a test that fails.
    ASSERT_TRUE(spinUntil([] { return isWarmEditorPageReady(); }, std::chrono::seconds(60)))
        << "the warmed-up editor page did not start";
}

} // namespace vardun::testing
