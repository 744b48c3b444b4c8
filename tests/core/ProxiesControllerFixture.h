#pragma once

// Tests that send traffic through the real listeners: the engine runtime
// (once per program), the proxies controller recording on a free loopback
// port, stopped again after each test.

#include "core/ProxiesController.h"
#include "foundation/settings_keys/Keys.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace vardun::testing {

class ProxiesControllerTest : public SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        ensureRuntimeStarted();
        Keys::httpProxyAutoAssignPort().set(true);
        Keys::httpProxyListenOnAllInterfaces().set(false);
        ProxiesController::shared().setRecordingEnabled(true);
        ProxiesController::shared().start();
        ASSERT_TRUE(ProxiesController::shared().httpProxyState().isRunning());
        proxyUrl = "http://127.0.0.1:" + std::to_string(*ProxiesController::shared().httpProxyState().listeningPort());
    }
    void TearDown() override
    {
        ProxiesController::shared().stop();
        SettingsTest::TearDown();
    }

    std::string proxyUrl;
};

} // namespace vardun::testing
