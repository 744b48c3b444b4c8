// HAR export of large bodies: a session of a few small flows and one whose
// response body is 1 GiB of binary bytes, 1 GiB of text, or a gzip body of
// about 2 MB that inflates to 2 GiB (past the decoder's limit); and one of
// 200 gzip bodies that inflate to 5 MiB each (1 GiB decoded in all).
// Reports the time of each export, the file's size and the peak memory the
// export adds to what the flows hold (VmHWM after a reset through
// /proc/self/clear_refs, less the resident size before).
#include "tests/engine/support/Gzip.h"

#include "flow/Flow.h"
#include "har/HarWriter.h"
#include "http/MessageFactory.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Kind = ostra::http::Message::Kind;
using FlowPtr = std::shared_ptr<ostra::flow::Flow>;
using Clock = std::chrono::steady_clock;

constexpr size_t kGiB = size_t {1} << 30;

// kB from /proc/self/status.
long statusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size()));
    }
    return -1;
}

bool resetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear.flush());
}

FlowPtr flowWith(const std::string& responseHead, const std::string& body, int n)
{
    ostra::flow::FlowRecord r;
    r.id = ostra::flow::makeUuid();
    r.number = n;
    r.requestWallNanos = 1'765'526'400'000'000'000ull + static_cast<uint64_t>(n) * 1'000'000;
    r.requestEnd = 200'000;
    r.responseStart = 5'000'000;
    r.responseEnd = 900'000'000;
    r.request = ostra::http::parseMessage(Kind::request, "GET https://big.example/" + std::to_string(n)
                                                             + " HTTP/1.1\r\nHost: big.example\r\nAccept: */*\r\n\r\n")
                    .message;
    std::string wire = responseHead + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    wire += body;
    r.response = ostra::http::parseMessage(Kind::response, wire, r.request.get()).message;
    return ostra::flow::Flow::restore(std::move(r));
}

std::string randomBytes()
{
    std::string binary(kGiB, '\0');
    uint64_t x = 88172645463325252ull;
    for (size_t i = 0; i + 8 <= binary.size(); i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(binary.data() + i, &x, 8);
    }
    return binary;
}

std::string jsonLines()
{
    std::string text;
    text.reserve(kGiB);
    const std::string line = "{\"id\": 12345, \"name\": \"a line of JSON text\", \"tags\": [\"a\", \"b\"]}\n";
    while (text.size() + line.size() <= kGiB)
        text += line;
    return text;
}

// 32 gzip members of 64 MiB of zeros each: 2 GiB decoded.
std::string gzipBomb()
{
    const std::string member = ostra::test::gzip(std::string(64 << 20, '\0'));
    std::string bomb;
    for (int i = 0; i < 32; ++i)
        bomb += member;
    return bomb;
}

std::string gzipJsonLines()
{
    std::string text;
    const std::string line = "{\"id\": 12345, \"name\": \"a line of JSON text\", \"tags\": [\"a\", \"b\"]}\n";
    while (text.size() + line.size() <= (5 << 20))
        text += line;
    return ostra::test::gzip(text);
}

struct Case {
    const char* name;
    const char* head;
    std::string (*body)();
    int copies = 1;
};

} // namespace

int main()
{
    const auto dir = std::filesystem::temp_directory_path() / ("vardun-har-export-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto file = (dir / "session.har").string();

    const Case cases[] = {
        {"1 GiB binary (base64)", "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n", randomBytes},
        {"1 GiB text (escaped)", "HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\n", jsonLines},
        {"2 GiB gzip bomb (2 MB recorded)",
         "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Encoding: gzip\r\n", gzipBomb},
        {"200 gzip bodies of 5 MiB decoded",
         "HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\nContent-Encoding: gzip\r\n", gzipJsonLines, 200},
    };

    std::printf("| body | recorded | export s | file MB | RSS before MB | peak added by the export MB |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (const auto& c : cases) {
        std::vector<FlowPtr> flows;
        for (int n = 1; n <= 20; ++n)
            flows.push_back(flowWith("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n", "{\"small\": true}", n));
        size_t recorded = 0;
        {
            const std::string body = c.body();
            recorded = body.size() * static_cast<size_t>(c.copies);
            for (int i = 0; i < c.copies; ++i)
                flows.push_back(flowWith(c.head, body, 21 + i));
        }
        const long before = statusKb("VmRSS:");
        const bool reset = resetPeak();
        const auto start = Clock::now();
        ostra::har::exportFile(file, flows, {});
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const long peak = statusKb("VmHWM:");
        std::printf("| %s | %.1f MB | %.2f | %.0f | %.0f | %s |\n", c.name, static_cast<double>(recorded) / 1e6,
                    seconds, static_cast<double>(std::filesystem::file_size(file)) / 1e6,
                    static_cast<double>(before) / 1024.0,
                    reset ? std::to_string((peak - before) / 1024).c_str() : "n/a (no clear_refs)");
        std::filesystem::remove(file);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
