#include "platform/Logger.h"

#include "platform/Identifiers.h"

#include <systemd/sd-journal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

namespace vardun::platform {

const char* toString(LogLevel level)
{
    switch (level) {
    case LogLevel::debug:
        return "debug";
    case LogLevel::notice:
        return "default";
    case LogLevel::error:
        return "error";
    case LogLevel::fault:
        return "fault";
    }
    return "default";
}

namespace {
int syslogPriority(LogLevel level);
} // namespace

std::vector<std::string> journalFields(const LogRecord& r)
{
    // Every value is public text; the category and subsystem travel as
    // fields so that `journalctl VARDUN_CATEGORY=Rules.Load` can filter.
    std::vector<std::string> fields {
        "MESSAGE=" + r.message,
        "PRIORITY=" + std::to_string(syslogPriority(r.level)),
        kJournalIdentifierMatch,
        kJournalSubsystemField + r.subsystem,
        kJournalCategoryField + r.category,
    };
    // The journal matches whole values only: each dotted ancestor lets
    // `journalctl VARDUN_CATEGORY_PREFIX=Rules.` follow every rules category.
    for (auto dot = r.category.find('.'); dot != std::string::npos; dot = r.category.find('.', dot + 1))
        fields.push_back(kJournalCategoryPrefixField + r.category.substr(0, dot + 1));
    return fields;
}

bool defaultSinkIsJournal()
{
    struct stat st {};
    return !std::getenv("VARDUN_LOG_STDERR") && ::stat("/run/systemd/journal/socket", &st) == 0;
}

namespace {

int syslogPriority(LogLevel level)
{
    switch (level) {
    case LogLevel::debug:
        return LOG_DEBUG;
    case LogLevel::notice:
        return LOG_NOTICE;
    case LogLevel::error:
        return LOG_ERR;
    case LogLevel::fault:
        return LOG_CRIT;
    }
    return LOG_NOTICE;
}

bool debugEnabled()
{
    const char* level = std::getenv("VARDUN_LOG_LEVEL");
    return level && std::strcmp(level, "debug") == 0;
}

class StderrSink final : public LogSink {
public:
    void write(const LogRecord& r) override
    {
        if (r.level == LogLevel::debug && !debugEnabled_)
            return;
        std::fprintf(stderr, "[%s] %s %s: %s\n", r.category.c_str(), r.subsystem.c_str(), toString(r.level),
                     r.message.c_str());
    }

private:
    bool debugEnabled_ = debugEnabled();
};

class JournalSink final : public LogSink {
public:
    void write(const LogRecord& r) override
    {
        auto fields = journalFields(r);
        std::vector<iovec> iov;
        iov.reserve(fields.size());
        for (auto& field : fields)
            iov.push_back({field.data(), field.size()});
        sd_journal_sendv(iov.data(), static_cast<int>(iov.size()));
        if (mirror_)
            mirror_->write(r);
    }

private:
    // Interactive runs keep seeing errors on the terminal.
    std::unique_ptr<LogSink> mirror_ = std::getenv("VARDUN_LOG_STDERR") ? std::make_unique<StderrSink>() : nullptr;
};

class FileMirrorSink final : public LogSink {
public:
    FileMirrorSink(std::shared_ptr<LogSink> first, int fd) : first_(std::move(first)), fd_(fd) {}
    ~FileMirrorSink() override { ::close(fd_); }
    void write(const LogRecord& r) override
    {
        first_->write(r);
        if (r.level == LogLevel::debug)
            return;
        char when[32] = "";
        const std::time_t now = std::time(nullptr);
        std::tm local {};
        if (::localtime_r(&now, &local))
            std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
        const std::string line = std::string(when) + " [" + r.category + "] " + r.subsystem + " " + toString(r.level)
                                 + ": " + r.message + "\n";
        // One write of the whole line: O_APPEND keeps lines of two helpers
        // apart.
        while (::write(fd_, line.data(), line.size()) < 0 && errno == EINTR) {
        }
    }

private:
    std::shared_ptr<LogSink> first_;
    int fd_;
};

std::shared_ptr<LogSink> makeDefaultSink()
{
    if (defaultSinkIsJournal())
        return std::make_shared<JournalSink>();
    return std::make_shared<StderrSink>();
}

// Never destroyed, like what follows: threads that outlive main (the
// engine's workers, GLib's) may still log while the statics go.
std::mutex& sinkMutex()
{
    static auto* m = new std::mutex;
    return *m;
}

std::shared_ptr<LogSink>& currentSink()
{
    static auto* sink = new std::shared_ptr<LogSink>(makeDefaultSink());
    return *sink;
}

std::string& defaultSubsystem()
{
    static auto* s = new std::string(kApplicationIdentifier);
    return *s;
}

} // namespace

std::shared_ptr<LogSink> makeSinkAlsoWritingTo(const std::filesystem::path& file, std::uintmax_t limit)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    const int truncate = !error && size > limit ? O_TRUNC : 0;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | truncate, 0600);
    if (fd < 0)
        return makeDefaultSink();
    return std::make_shared<FileMirrorSink>(makeDefaultSink(), fd);
}

Logger::Logger(std::string category, std::string subsystem) : category_(std::move(category))
{
    if (subsystem.empty()) {
        std::lock_guard lock(sinkMutex());
        subsystem_ = defaultSubsystem();
    } else {
        subsystem_ = std::move(subsystem);
    }
}

void Logger::log(LogLevel level, std::string_view message) const
{
    std::shared_ptr<LogSink> sink;
    {
        std::lock_guard lock(sinkMutex());
        sink = currentSink();
    }
    sink->write(LogRecord {level, subsystem_, category_, std::string(message)});
}

std::shared_ptr<LogSink> Logger::setSink(std::shared_ptr<LogSink> sink)
{
    std::lock_guard lock(sinkMutex());
    auto previous = currentSink();
    currentSink() = sink ? std::move(sink) : makeDefaultSink();
    return previous;
}

void Logger::setDefaultSubsystem(std::string subsystem)
{
    std::lock_guard lock(sinkMutex());
    defaultSubsystem() = std::move(subsystem);
}

} // namespace vardun::platform
