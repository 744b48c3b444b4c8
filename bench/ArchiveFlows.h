#pragma once

// Restored flows for the archive benchmarks: a JSON API exchange with five
// request and four response headers and a body of the given size.
#include "flow/Flow.h"
#include "http/MessageFactory.h"

#include <memory>
#include <string>

namespace benchflows {

inline std::shared_ptr<ostra::flow::Flow> makeFlow(size_t index, size_t bodyBytes)
{
    ostra::flow::FlowRecord r;
    r.id = ostra::flow::makeUuid();
    r.client.sourceAddr = "127.0.0.1:50000";
    r.client.sourceIp = "127.0.0.1";
    r.client.processName = "curl";
    r.requestWallNanos = 1'700'000'000'000'000'000ULL + index * 1'000'000;
    r.requestEnd = 100'000;
    r.responseStart = 200'000;
    r.responseEnd = 300'000;
    r.number = static_cast<int64_t>(index + 1);
    r.destinationAddr = "127.0.0.1:443";
    r.uploaded = 400;
    r.downloaded = static_cast<int64_t>(300 + bodyBytes);
    ostra::http::MessageParts request;
    request.method = "GET";
    request.url = "https://api.example.test/v1/items/" + std::to_string(index) + "?expand=all";
    request.headers = {{"Host", "api.example.test"},
                       {"User-Agent", "bench/1.0"},
                       {"Accept", "application/json"},
                       {"Accept-Encoding", "gzip, br"},
                       {"Cookie", "session=abcdef0123456789; theme=dark"}};
    r.request = ostra::http::buildMessage(request);
    ostra::http::MessageParts response;
    response.kind = ostra::http::Message::Kind::response;
    response.status = 200;
    response.reason = "OK";
    response.headers = {{"Content-Type", "application/json"},
                        {"Content-Length", std::to_string(bodyBytes)},
                        {"Cache-Control", "no-store"},
                        {"Date", "Tue, 14 Nov 2023 22:13:20 GMT"}};
    std::string body(bodyBytes, 'x');
    for (size_t i = 0; i < body.size(); i += 61)
        body[i] = static_cast<char>('a' + (index + i) % 26);
    response.body = std::move(body);
    r.response = ostra::http::buildMessage(response, r.request.get());
    return ostra::flow::Flow::restore(std::move(r));
}

} // namespace benchflows
