#pragma once

// Tests that send traffic through the real listeners: the engine runtime
// (once per program), the proxies controller recording on a free loopback
// port, stopped again after each test.

#include "core/services/ProxiesController.h"
#include "foundation/settings_keys/Keys.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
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
        proxyPort = static_cast<uint16_t>(*ProxiesController::shared().httpProxyState().listeningPort());
        proxyUrl = "http://127.0.0.1:" + std::to_string(proxyPort);
    }
    void TearDown() override
    {
        ProxiesController::shared().stop();
        SettingsTest::TearDown();
    }

    uint16_t proxyPort = 0;
    std::string proxyUrl;
};

} // namespace vardun::testing
