#pragma once

// A response fetched by curl through the real proxy and recorded in a
// session, for the inspectors' tests of what passed on the wire.

#include "core/flows/Flow.h"
#include "core/flows/Message.h"
#include "sessions/Session.h"
#include "tests/engine/ProxyTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vardun::testing {

// The flow of `url` fetched through the proxy at `proxyUrl`, once `session`
// holds its complete response; null when it never does.
inline std::shared_ptr<Flow> fetchedThroughProxy(const Session& session, const std::string& proxyUrl,
                                                 const std::string& url)
{
    const proxytest::CurlResult result = proxytest::runCurl({"-s", "-o", "/dev/null", "-x", proxyUrl, url});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::shared_ptr<Flow> flow;
    EXPECT_TRUE(spinUntil([&] {
        for (const auto& candidate : session.allFlows()) {
            if (candidate->hasResponse() && candidate->response()->isCompleted()
                && candidate->url()->string().toStdString() == url)
                flow = candidate;
        }
        return flow != nullptr;
    })) << "no complete flow of "
        << url;
    return flow;
}

} // namespace vardun::testing
