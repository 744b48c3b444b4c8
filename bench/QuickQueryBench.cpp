// The search bar's query against 1,000,000 flows: the parse, then the
// patterns of the parse compiled as the filter compiles them
// (case-insensitive) and matched against each flow's URL and host. Reports
// the time of each step.
#include "query/QuickQuery.h"
#include "text/Regex.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace ostra::query;

constexpr size_t kFlows = 1'000'000;
constexpr int kParses = 100'000;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct FlowText {
    std::string url;
    std::string host;
};

std::vector<FlowText> makeFlows()
{
    static const char* hosts[] = {"api.example.com",  "cdn.example.net",  "www.test.org:8443",
                                  "auth.example.com", "static.assets.io", "telemetry.vendor.example"};
    static const char* paths[] = {"/v1/items/",        "/assets/app.js?v=", "/login?next=/home&id=",
                                  "/graphql?op=Query", "/images/photo-",    "/api/v2/users/"};
    std::vector<FlowText> flows;
    flows.reserve(kFlows);
    for (size_t i = 0; i < kFlows; ++i) {
        const std::string host = hosts[i % 6];
        flows.push_back({"https://" + host + paths[(i / 6) % 6] + std::to_string(i * 7919 % 100'000), host});
    }
    return flows;
}

struct Condition {
    Field field;
    std::unique_ptr<ostra::Regex> regex;
};

void run(const std::vector<FlowText>& flows, const std::string& query)
{
    auto start = Clock::now();
    std::vector<Expression> parsed;
    for (int i = 0; i < kParses; ++i)
        parsed = parse(query);
    const double parseUs = millisecondsSince(start) * 1000.0 / kParses;

    start = Clock::now();
    std::vector<Condition> conditions;
    ostra_regex_config config = ostra::Regex::defaultConfig();
    config.case_insensitive = 1;
    for (const Expression& e : parsed) {
        if (e.kind == ExpressionKind::text)
            conditions.push_back({e.field, std::make_unique<ostra::Regex>(e.pattern.regex, config)});
    }
    const double compileMs = millisecondsSince(start);

    start = Clock::now();
    size_t matched = 0;
    for (const FlowText& flow : flows) {
        bool all = true;
        for (const Condition& c : conditions) {
            const std::string& value = c.field == Field::host ? flow.host : flow.url;
            if (!c.regex->isMatch(value)) {
                all = false;
                break;
            }
        }
        matched += all ? 1 : 0;
    }
    const double matchMs = millisecondsSince(start);
    std::printf("%-40s parse %6.2f us  compile %6.3f ms  match %zu flows %7.1f ms (%5.0f ns/flow)  %zu matched\n",
                query.c_str(), parseUs, compileMs, flows.size(), matchMs, matchMs * 1e6 / double(flows.size()),
                matched);
}

} // namespace

int main()
{
    const auto flows = makeFlows();
    for (const char* query : {"login", "#host:example", "#host=*.example.com", "api*users",
                              "#host=*.example.com #url:v?/items", "item #host:API #path:/v1"}) {
        run(flows, query);
    }
    return 0;
}
