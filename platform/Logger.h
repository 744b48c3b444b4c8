#pragma once

#include <memory>
#include <filesystem>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#ifdef QT_CORE_LIB
#include <QString>
#endif

namespace vardun::platform {

// The log categories of the application's components. The rules engine logs
// under categories beginning with "Rules." ("Rules.Evaluation", ...).
namespace LogCategory {
inline constexpr const char* defaultCategory = "Default";
inline constexpr const char* appleScript = "AppleScript";
inline constexpr const char* launchMenu = "LaunchMenu";
inline constexpr const char* composer = "Composer";
inline constexpr const char* textInspector = "TextInspector";
inline constexpr const char* rulesEditor = "Rules.Editor";
inline constexpr const char* userDefaults = "UserDefaults";
inline constexpr const char* core = "Core";
inline constexpr const char* clientProcessView = "ClientProcessView";
inline constexpr const char* updater = "Updater";
inline constexpr const char* privilegedHelper = "PrivilegedHelper";
} // namespace LogCategory

// The levels the application logs at; `notice` is the unified log's "default".
enum class LogLevel { debug, notice, error, fault };

const char* toString(LogLevel level);

struct LogRecord {
    LogLevel level;
    std::string subsystem;
    std::string category;
    std::string message;
};

// The journal field matches of our records, "NAME=" before the value (the
// journal log command builds its matches from them).
inline constexpr const char* kJournalIdentifierMatch = "SYSLOG_IDENTIFIER=vardun";
inline constexpr const char* kJournalSubsystemField = "VARDUN_SUBSYSTEM=";
inline constexpr const char* kJournalCategoryField = "VARDUN_CATEGORY=";
inline constexpr const char* kJournalCategoryPrefixField = "VARDUN_CATEGORY_PREFIX=";

// The journal fields of a record: MESSAGE, PRIORITY, SYSLOG_IDENTIFIER=vardun,
// VARDUN_SUBSYSTEM, VARDUN_CATEGORY and, for each dot in the category, a
// VARDUN_CATEGORY_PREFIX up to and including it ("Rules.Load" gives
// "Rules."), since journal matches compare whole values.
std::vector<std::string> journalFields(const LogRecord& record);

// The default sink writes to journald: its socket exists and
// VARDUN_LOG_STDERR is not set. A program started with this environment
// (the helper) decides the same.
bool defaultSinkIsJournal();

// Where log records go. The default sink writes to journald when its socket
// exists and to stderr otherwise; tests install a recording sink.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(const LogRecord& record) = 0;
};

// The default sink, and every record it takes also appended, with its time,
// to `file` (created 0600; begun anew when it holds more than `limit`
// bytes): for a program whose standard error may reach nobody (the helper
// the application starts where no journal runs). Where the file cannot be
// opened, the default sink alone.
std::shared_ptr<LogSink> makeSinkAlsoWritingTo(const std::filesystem::path& file, std::uintmax_t limit);

// A logger of one subsystem and category ("Core", "UserDefaults", ...).
// Cheap to copy; safe to use from any thread.
class Logger {
public:
    explicit Logger(std::string category, std::string subsystem = {});

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    void log(LogLevel level, std::string_view message) const;
    void debug(std::string_view message) const { log(LogLevel::debug, message); }
    void notice(std::string_view message) const { log(LogLevel::notice, message); }
    void error(std::string_view message) const { log(LogLevel::error, message); }
    void fault(std::string_view message) const { log(LogLevel::fault, message); }
    // Literals would be ambiguous between the std::string_view and QString forms.
    void log(LogLevel level, const char* message) const { log(level, std::string_view(message)); }
    void debug(const char* message) const { log(LogLevel::debug, message); }
    void notice(const char* message) const { log(LogLevel::notice, message); }
    void error(const char* message) const { log(LogLevel::error, message); }
    void fault(const char* message) const { log(LogLevel::fault, message); }
    void debug(const std::string& message) const { log(LogLevel::debug, std::string_view(message)); }
    void notice(const std::string& message) const { log(LogLevel::notice, std::string_view(message)); }
    void error(const std::string& message) const { log(LogLevel::error, std::string_view(message)); }
    void fault(const std::string& message) const { log(LogLevel::fault, std::string_view(message)); }

#ifdef QT_CORE_LIB
    void log(LogLevel level, const QString& message) const
    {
        const QByteArray utf8 = message.toUtf8();
        log(level, std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
    }
    void debug(const QString& message) const
    {
        log(LogLevel::debug, message);
    }
    void notice(const QString& message) const
    {
        log(LogLevel::notice, message);
    }
    void error(const QString& message) const
    {
        log(LogLevel::error, message);
    }
    void fault(const QString& message) const
    {
        log(LogLevel::fault, message);
    }
#endif

    // Replaces the process-wide sink; nullptr restores the default one.
    // Returns the sink that was installed before.
    static std::shared_ptr<LogSink> setSink(std::shared_ptr<LogSink> sink);

    // The subsystem of loggers created without one: the process's identifier.
    static void setDefaultSubsystem(std::string subsystem);

private:
    std::string category_;
    std::string subsystem_;
};

} // namespace vardun::platform
