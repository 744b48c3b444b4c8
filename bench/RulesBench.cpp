// The rule book: the rules chosen for one request with 10, 100 and 1,000
// enabled rules that match by host and URL (median and p99 per request,
// through the host index and, for comparison, by trying every rule), the
// cost of taking the book in force, and a folder of 1,000 rule files loaded
// and compiled. Reports its own timings.
#include "rules/LiveRules.h"
#include "rules/RuleBook.h"
#include "rules/RulesFolder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace ostra::rules;

constexpr int kRequests = 200'000;

// Rule i names one host and a URL under it; one in ten covers a zone
// ("*.zoneN.example.net") instead. In the second mix one in ten tests the
// URL alone, so it is tried for every request.
std::string hostOf(size_t i)
{
    return "svc" + std::to_string(i) + ".example.com";
}

std::string ruleText(size_t i, bool urlOnlyRules)
{
    std::string match;
    if (urlOnlyRules && i % 10 == 7)
        match = "[match]\nurl = [\"*://*/legacy" + std::to_string(i) + "/*\"]\n";
    else if (i % 10 == 3)
        match = "[match]\nhost = [\"*.zone" + std::to_string(i) + ".example.net\"]\nurl = \"*/api/*\"\n";
    else
        match = "[match]\nhost = [\"" + hostOf(i) + "\"]\nurl = [\"https://" + hostOf(i) + "/api/v1/*\"]\n";
    return "description = \"rule " + std::to_string(i) + "\"\n" + match
           + "\n[[action]]\nset_request_header = { name = \"x-rule\", value = \"" + std::to_string(i)
           + "\" }\n\n[[action]]\nreplace_in_body_regex = { pattern = \"\\\"debug\\\"\\\\s*:\\\\s*false\", "
             "replacement = \"\\\"debug\\\":true\" }\n";
}

struct Request {
    std::string host;
    std::string url;
};

std::vector<Request> requestsFor(size_t rules)
{
    std::mt19937 random(7);
    std::vector<Request> requests;
    for (int i = 0; i < 1000; ++i) {
        const size_t r = random() % rules;
        std::string host;
        switch (random() % 4) {
        case 0: // a host no rule names
            host = "cdn" + std::to_string(random() % 1000) + ".other.org";
            break;
        case 1: // inside a zone, when there is one
            host = "a.b.zone" + std::to_string(r / 10 * 10 + 3) + ".example.net";
            break;
        default:
            host = hostOf(r);
        }
        requests.push_back({host, "https://" + host + "/api/v1/items/" + std::to_string(i) + "?page=2"});
    }
    return requests;
}

std::vector<const Rule*> everyRuleFor(const RuleBook& book, const RequestFacts& facts)
{
    std::vector<const Rule*> chosen;
    for (const Rule& rule : book.rules()) {
        if (rule.matches(facts)) {
            chosen.push_back(&rule);
            if (rule.stops())
                break;
        }
    }
    return chosen;
}

struct Percentiles {
    double median;
    double p99;
};

template <class Choose>
Percentiles measure(const std::vector<Request>& requests, Choose&& choose)
{
    std::vector<double> nanoseconds;
    nanoseconds.reserve(kRequests);
    size_t chosen = 0;
    for (int i = 0; i < kRequests; ++i) {
        const Request& request = requests[static_cast<size_t>(i) % requests.size()];
        RequestFacts facts;
        facts.url = request.url;
        facts.scheme = "https";
        facts.host = request.host;
        facts.port = 443;
        const auto start = Clock::now();
        chosen += choose(facts).size();
        nanoseconds.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
    }
    std::sort(nanoseconds.begin(), nanoseconds.end());
    if (chosen == 0)
        std::printf("(no rule matched)\n");
    return {nanoseconds[nanoseconds.size() / 2], nanoseconds[nanoseconds.size() * 99 / 100]};
}

void writeFolder(const fs::path& root, size_t rules, bool urlOnlyRules = false)
{
    fs::remove_all(root);
    fs::create_directories(root / "Bench");
    std::ofstream(root / "state.toml") << rootStateText("Bench");
    std::ofstream(root / "Bench" / "state.toml") << defaultProfileStateText({});
    // Ten rule sets of a hundred rules.
    for (size_t i = 0; i < rules; ++i) {
        const fs::path set = root / "Bench" / ("Set " + std::to_string(i / 100));
        fs::create_directories(set);
        std::ofstream(set / ("Rule " + std::to_string(i) + ".toml")) << ruleText(i, urlOnlyRules);
    }
}

void evaluation(const fs::path& scratch, bool urlOnlyRules)
{
    std::printf("\n%s\nrules | index median | index p99 | every rule median | every rule p99\n",
                urlOnlyRules ? "one rule in ten by URL alone" : "every rule by host and URL");
    for (const size_t count : {10, 100, 1000}) {
        writeFolder(scratch, count, urlOnlyRules);
        const auto book = loadRuleBook(scratch);
        if (book->rules().size() != count) {
            std::printf("loaded %zu rules of %zu\n", book->rules().size(), count);
            std::exit(1);
        }
        const auto requests = requestsFor(count);
        const Percentiles indexed = measure(requests, [&](const RequestFacts& f) { return book->rulesFor(f); });
        const Percentiles walked = measure(requests, [&](const RequestFacts& f) { return everyRuleFor(*book, f); });
        std::printf("%zu | %.0f ns | %.0f ns | %.0f ns | %.0f ns\n", count, indexed.median, indexed.p99, walked.median,
                    walked.p99);
    }
}

// What an exchange pays to take the book in force: an atomic shared
// pointer, a mutex-guarded one, and LiveRules::current() (each thread's own
// count), from 1 and 4 threads at once.
void bookInForce()
{
    constexpr int kReads = 2'000'000;
    auto book = std::make_shared<const RuleBook>();
    std::atomic<std::shared_ptr<const RuleBook>> atomicBook {book};
    std::mutex mutex;
    std::shared_ptr<const RuleBook> guarded = book;
    auto run = [&](int threads, auto&& read) {
        std::vector<std::thread> workers;
        const auto start = Clock::now();
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&] {
                size_t sum = 0;
                for (int i = 0; i < kReads; ++i)
                    sum += read()->rules().size();
                if (sum == 1)
                    std::printf(" ");
            });
        }
        for (auto& worker : workers)
            worker.join();
        return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kReads;
    };
    auto readAtomic = [&] { return atomicBook.load(); };
    auto readGuarded = [&] {
        std::lock_guard lock(mutex);
        return guarded;
    };
    std::printf("\ntaking the book | 1 thread | 4 threads at once\n");
    std::printf("std::atomic<std::shared_ptr> | %.1f ns | %.1f ns\n", run(1, readAtomic), run(4, readAtomic));
    std::printf("mutex and std::shared_ptr | %.1f ns | %.1f ns\n", run(1, readGuarded), run(4, readGuarded));
    LiveRules live;
    live.install(book);
    auto readLive = [&] { return live.current(); };
    std::printf("LiveRules::current() (a count per thread) | %.1f ns | %.1f ns\n", run(1, readLive), run(4, readLive));
}

void reload(const fs::path& scratch)
{
    writeFolder(scratch, 1000);
    std::vector<double> milliseconds;
    LiveRules live;
    for (int i = 0; i < 11; ++i) {
        const auto start = Clock::now();
        live.install(loadRuleBook(scratch));
        milliseconds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (live.current()->rules().size() != 1000)
            std::exit(1);
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    std::printf("\nloading a folder of 1,000 rules (10 rule sets): median %.1f ms, slowest %.1f ms of 11\n",
                milliseconds[milliseconds.size() / 2], milliseconds.back());
}

} // namespace

int main(int argc, char** argv)
{
    // "load": only the folder's load, for a profiler.
    const bool loadOnly = argc > 1 && std::string(argv[1]) == "load";
    std::string pattern = (fs::temp_directory_path() / "vardun-rules-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return 1;
    const fs::path scratch = fs::path(pattern) / "rules";
    if (!loadOnly) {
        evaluation(scratch, false);
        evaluation(scratch, true);
        bookInForce();
    }
    reload(scratch);
    fs::remove_all(pattern);
    return 0;
}
