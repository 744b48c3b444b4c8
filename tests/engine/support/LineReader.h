#pragma once

// The lines a child process writes on one of its outputs, read on a thread
// of their own until the output ends; the reader closes the descriptor.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

class LineReader {
public:
    explicit LineReader(int fd) : thread_([this, fd] { run(fd); }) {}
    // Waits for the output to end.
    ~LineReader() { thread_.join(); }
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    std::vector<std::string> lines() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Waits (until `timeout`, or the end of the output) for a line that
    // `matches`.
    std::optional<std::string> waitForLine(const std::function<bool(const std::string&)>& matches,
                                           std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        std::optional<std::string> found;
        changed_.wait_for(lock, timeout, [&] {
            for (const auto& line : lines_) {
                if (matches(line)) {
                    found = line;
                    return true;
                }
            }
            return ended_;
        });
        return found;
    }
    // A line that begins with `prefix`.
    std::optional<std::string> waitFor(std::string_view prefix,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        return waitForLine([&](const std::string& line) { return line.starts_with(prefix); }, timeout);
    }
    bool waitForContaining(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        return waitForLine([&](const std::string& line) { return line.find(text) != std::string::npos; }, timeout)
            .has_value();
    }
    size_t countContaining(std::string_view text) const
    {
        std::lock_guard lock(mutex_);
        return static_cast<size_t>(std::count_if(lines_.begin(), lines_.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        }));
    }

private:
    void run(int fd)
    {
        std::string pending;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            pending.append(buffer, static_cast<size_t>(n));
            std::lock_guard lock(mutex_);
            for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
                lines_.push_back(pending.substr(0, end));
            changed_.notify_all();
        }
        ::close(fd);
        std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool ended_ = false;
    std::thread thread_;
};
