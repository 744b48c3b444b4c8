// HAR files at size: writes a HAR file of about 100 MB (JSON, HTML and
// binary answers, form posts, a WebSocket flow every 500), imports it, and
// exports the imported flows again. Reports the median time of each over a
// few runs and the heap the import holds beyond the flows it made.
#include "flow/Flow.h"
#include "har/HarReader.h"
#include "har/HarWriter.h"
#include "http/MessageFactory.h"

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using Kind = ostra::http::Message::Kind;
using FlowPtr = std::shared_ptr<ostra::flow::Flow>;
using Clock = std::chrono::steady_clock;

constexpr size_t kTargetBytes = 100 * 1024 * 1024;

std::string jsonBody(int n)
{
    std::string body = "{\"items\": [";
    for (int i = 0; i < 40; ++i)
        body += (i ? ", " : "") + std::string("{\"id\": ") + std::to_string(n * 40 + i) + ", \"name\": \"item number "
                + std::to_string(i) + "\", \"tags\": [\"a\", \"b\"]}";
    return body + "]}";
}

FlowPtr makeFlow(int n, std::mt19937& random)
{
    ostra::flow::FlowRecord r;
    r.id = ostra::flow::makeUuid();
    r.number = n + 1;
    r.requestWallNanos = 1'765'526'400'000'000'000ull + static_cast<uint64_t>(n) * 1'000'000;
    r.requestEnd = 200'000;
    r.responseStart = 5'000'000;
    r.responseEnd = 6'000'000;
    const std::string host = "api" + std::to_string(n % 7) + ".example";
    std::string request = "GET https://" + host + "/v1/items/" + std::to_string(n)
                          + "?page=2&sort=name HTTP/1.1\r\n"
                            "Host: "
                          + host + "\r\nUser-Agent: bench/1.0\r\nAccept: */*\r\nCookie: sid=abcdef; theme=dark\r\n";
    std::string response;
    switch (n % 4) {
    case 0:
    case 1: {
        const std::string body = jsonBody(n);
        response = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size())
                   + "\r\nSet-Cookie: seen=" + std::to_string(n) + "; Path=/\r\n\r\n" + body;
        break;
    }
    case 2: {
        std::string body(3000, '\0');
        for (auto& c : body)
            c = static_cast<char>(random());
        response = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 3000\r\n\r\n" + body;
        break;
    }
    default: {
        request = "POST https://" + host + "/v1/forms HTTP/1.1\r\nHost: " + host
                  + "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 23\r\n";
        request += "\r\nname=J%C3%BCrgen&age=42";
        const std::string body = "<html><body>" + std::string(2000, 'h') + "</body></html>";
        response = "HTTP/1.1 201 Created\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
                   + std::to_string(body.size()) + "\r\n\r\n" + body;
        break;
    }
    }
    if (request.find("\r\n\r\n") == std::string::npos)
        request += "\r\n";
    r.request = ostra::http::parseMessage(Kind::request, request).message;
    r.response = ostra::http::parseMessage(Kind::response, response, r.request.get()).message;
    if (n % 500 == 0) {
        r.hasWebSocket = true;
        for (int i = 0; i < 20; ++i) {
            ostra::flow::WebSocketFrame frame;
            frame.direction = i % 2 ? ostra::flow::WebSocketDirection::inbound
                                    : ostra::flow::WebSocketDirection::outbound;
            frame.timeMillis = r.requestWallNanos / 1'000'000 + static_cast<uint64_t>(i);
            frame.payload = std::make_shared<const std::string>("{\"tick\": " + std::to_string(i) + "}");
            r.webSocketFrames.push_back(std::move(frame));
        }
    }
    return ostra::flow::Flow::restore(std::move(r));
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main()
{
    const auto dir = std::filesystem::temp_directory_path() / ("vardun-har-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto source = (dir / "source.har").string();
    const auto again = (dir / "again.har").string();

    // Flows until the file reaches the size: estimate from a sample.
    std::mt19937 random(7);
    std::vector<FlowPtr> flows;
    for (int n = 0; n < 1000; ++n)
        flows.push_back(makeFlow(n, random));
    ostra::har::exportFile(source, flows, {});
    const size_t perThousand = std::filesystem::file_size(source);
    const int total = static_cast<int>(kTargetBytes / perThousand * 1000);
    for (int n = 1000; n < total; ++n)
        flows.push_back(makeFlow(n, random));
    ostra::har::exportFile(source, flows, {});
    const auto fileBytes = std::filesystem::file_size(source);
    std::printf("file: %.1f MB, %zu flows\n", static_cast<double>(fileBytes) / 1e6, flows.size());

    std::vector<double> imports, exports;
    size_t heldByImport = 0;
    for (int run = 0; run < 3; ++run) {
        malloc_trim(0);
        const size_t before = mallinfo2().uordblks;
        auto start = Clock::now();
        auto imported = ostra::har::importFile(source);
        imports.push_back(secondsSince(start));
        heldByImport = mallinfo2().uordblks - before;
        if (imported.size() != flows.size()) {
            std::fprintf(stderr, "imported %zu flows of %zu\n", imported.size(), flows.size());
            return 1;
        }
        start = Clock::now();
        ostra::har::exportFile(again, imported, {});
        exports.push_back(secondsSince(start));
    }
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const double mb = static_cast<double>(fileBytes) / 1e6;
    std::printf("import: median %.2f s (%.0f MB/s)\n", median(imports), mb / median(imports));
    std::printf("export: median %.2f s (%.0f MB/s)\n", median(exports), mb / median(exports));
    std::printf("heap held by the imported flows: %.0f MB (%.1f x the file); peak RSS of the program %.0f MB\n",
                static_cast<double>(heldByImport) / 1e6,
                static_cast<double>(heldByImport) / static_cast<double>(fileBytes),
                static_cast<double>(usage.ru_maxrss) / 1024.0);
    std::filesystem::remove_all(dir);
    return 0;
}
