#include "archive/Archive.h"
#include "archive/ArchiveFormat.h"
#include "archive/Sqlite.h"
#include "ffi/Boundary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

namespace ostra::archive {

namespace {

namespace fs = std::filesystem;

std::string errnoText(int error)
{
    return std::strerror(error);
}

// The file being written: removed (with any journal SQLite left) unless the
// export went through.
class TemporaryFile {
public:
    explicit TemporaryFile(const fs::path& target)
    {
        const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
        std::random_device random;
        for (int attempt = 0; attempt < 16; ++attempt) {
            char suffix[17];
            std::snprintf(suffix, sizeof suffix, "%08x%08x", random(), random());
            // Built by appending: GCC 12 -O3 warns falsely on "." + string.
            std::string name = ".";
            name += target.filename().string();
            name += '.';
            name += suffix;
            name += ".tmp";
            fs::path candidate = folder / name;
            // 0666 under the umask, as any new file of the user's.
            const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                ::close(fd);
                path_ = std::move(candidate);
                return;
            }
            if (errno != EEXIST)
                throw EngineFailure("Could not save the archive",
                                    {"cannot create a file in " + folder.string() + ": " + errnoText(errno)});
        }
        throw EngineFailure("Could not save the archive", {"cannot create a temporary file in " + folder.string()});
    }
    ~TemporaryFile()
    {
        if (kept_)
            return;
        ::unlink(path_.c_str());
        ::unlink((path_.string() + "-journal").c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const fs::path& path() const { return path_; }
    void keep() { kept_ = true; }

private:
    fs::path path_;
    bool kept_ = false;
};

void syncFile(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        throw EngineFailure("Could not save the archive", {"cannot open " + path.string() + ": " + errnoText(errno)});
    const int rc = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (rc != 0)
        throw EngineFailure("Could not save the archive", {"cannot write " + path.string() + ": " + errnoText(error)});
}

class Writer {
public:
    explicit Writer(Database& db)
        : db_(db)
        , flows_(db, "INSERT INTO flows VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, "
                     "?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28, ?29, ?30)")
        , messages_(db, "INSERT INTO messages VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, "
                        "?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22)")
        , headers_(db, "INSERT INTO headers VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
        , trailers_(db, "INSERT INTO trailers VALUES (?1, ?2, ?3, ?4, ?5)")
        , chunks_(db, "INSERT INTO body_chunks VALUES (?1, ?2, ?3, ?4)")
        , events_(db, "INSERT INTO events VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
        , frames_(db, "INSERT INTO websocket_frames VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
    {
    }

    // Whether a message written so far was imported from a file.
    bool sawFileFacts() const { return sawFileFacts_; }

    void write(int64_t position, const flow::FlowRecord& r, std::optional<uint64_t> bodyLimit)
    {
        auto& s = flows_;
        const auto& c = r.client;
        s.bind(1, position);
        s.bindBlob(2, r.id.data(), r.id.size());
        s.bind(3, int64_t {c.isLocal ? 0 : 1});
        s.bindText(4, c.sourceAddr);
        s.bindText(5, c.sourceIp);
        s.bind(6, int64_t {c.pid});
        s.bind(7, c.processName);
        s.bind(8, c.processPath);
        s.bind(9, int64_t {c.rootPid});
        s.bind(10, c.rootProcessName);
        s.bind(11, c.rootProcessPath);
        // Nanoseconds since 1970 fit a signed 64-bit value until 2262.
        s.bind(12, static_cast<int64_t>(r.requestWallNanos));
        s.bind(13, r.requestEnd);
        s.bind(14, r.responseStart);
        s.bind(15, r.responseEnd);
        s.bind(16, r.tunnelEnd);
        s.bind(17, r.number);
        if (r.callId)
            s.bindBlob(18, r.callId->data(), r.callId->size());
        else
            s.bind(18, std::nullopt);
        s.bind(19, int64_t {r.starred});
        s.bind(20, r.notes);
        s.bind(21, int64_t {r.rulesModified});
        s.bind(22, r.originalAltSvc);
        s.bind(23, int64_t {r.upgradeRequested});
        s.bind(24, int64_t {r.serverTlsVersion});
        s.bind(25, r.error);
        s.bind(26, r.destinationAddr);
        s.bind(27, r.destinationIp);
        s.bind(28, r.uploaded);
        s.bind(29, r.downloaded);
        const bool hasWebSocket = r.hasWebSocket || !r.webSocketFrames.empty();
        s.bind(30, int64_t {hasWebSocket});
        s.run();

        if (r.request)
            writeMessage(position, 0, *r.request, bodyLimit);
        if (r.response)
            writeMessage(position, 1, *r.response, bodyLimit);

        int64_t index = 0;
        for (const auto& frame : r.webSocketFrames) {
            const std::string empty;
            const std::string& payload = frame.payload ? *frame.payload : empty;
            // A payload longer than a reader takes is kept cut, marked as such.
            const size_t kept = std::min(payload.size(), kMaxValueBytes);
            frames_.bind(1, position);
            frames_.bind(2, index++);
            frames_.bind(3, int64_t {static_cast<uint32_t>(frame.type)});
            frames_.bind(4, int64_t {static_cast<uint32_t>(frame.direction)});
            frames_.bind(5, frame.timeMillis);
            frames_.bindBlob(6, payload.data(), kept);
            frames_.bind(7, int64_t {frame.payloadTruncated || kept < payload.size()});
            frames_.run();
        }
    }

private:
    // A head's fields (with how a file's value is read, for `facts`: see
    // the headers table), or its trailers, in order.
    static void writeFields(Statement& statement, int64_t position, int64_t kind, const http::HeaderList& fields,
                            const http::FileFacts* facts = nullptr, bool withTextColumn = false)
    {
        for (size_t index = 0; index < fields.size(); ++index) {
            const auto& field = fields[index];
            statement.bind(1, position);
            statement.bind(2, kind);
            statement.bind(3, static_cast<int64_t>(index));
            statement.bindBlob(4, field.name.data(), field.name.size());
            statement.bindBlob(5, field.value.data(), field.value.size());
            if (withTextColumn)
                statement.bind(6, !facts                          ? int64_t {0}
                                  : facts->isUtf8Value(index)     ? int64_t {1}
                                  : facts->isUtf8ByteValue(index) ? int64_t {2}
                                                                  : int64_t {0});
            statement.run();
        }
    }

    void writeMessage(int64_t position, int64_t kind, const http::Message& m, std::optional<uint64_t> bodyLimit)
    {
        http::BodyBuffer::Snapshot snapshot;
        uint64_t received = 0;
        bool complete = true;
        if (m.body) {
            snapshot = m.body->raw().snapshot();
            received = std::max<uint64_t>(m.body->raw().receivedLength(), snapshot.length);
            complete = m.body->isComplete();
        }
        std::span<const uint8_t> body = snapshot.bytes();
        // A body over the limit is left out; its bytes count as unrecorded,
        // so it reads back as cut.
        if (bodyLimit && body.size() > *bodyLimit)
            body = {};
        const std::string_view url = m.uri ? m.uri->string() : std::string_view();

        auto& s = messages_;
        s.bind(1, position);
        s.bind(2, kind);
        s.bind(3, int64_t {static_cast<uint32_t>(m.version)});
        s.bindText(4, kind == 0 ? std::string_view(m.method) : std::string_view());
        s.bindText(5, kind == 0 ? url : std::string_view());
        s.bind(6, int64_t {m.status});
        if (const auto reason = m.reason())
            s.bindText(7, *reason);
        else
            s.bind(7, std::nullopt);
        s.bind(8, m.receivedAt());
        s.bind(9, int64_t {m.userOverride.load()});
        s.bind(10, int64_t {m.contentMapping.load()});
        s.bind(11, int64_t {complete});
        s.bind(12, static_cast<int64_t>(body.size()));
        s.bind(13, static_cast<int64_t>(received - body.size()));
        s.bind(14, int64_t {m.events() != nullptr});
        const http::FileFacts* facts = m.fileFacts();
        sawFileFacts_ = sawFileFacts_ || facts;
        s.bind(15, int64_t {facts != nullptr});
        s.bind(16, int64_t {facts && facts->bodyDecoded});
        s.bind(17, facts ? facts->headersSize : std::nullopt);
        s.bind(18, facts ? facts->bodySize : std::nullopt);
        s.bind(19, facts ? facts->contentSize : std::nullopt);
        s.bind(20, facts ? facts->compression : std::nullopt);
        s.bind(21, int64_t {facts && facts->bodyLeftOut});
        s.bind(22, int64_t {m.wasSentToHttp2Server()});
        s.run();
        if (facts && facts->mimeType) {
            if (!mimeTypes_) {
                db_.exec(kFileMimeTypesSchema);
                mimeTypes_.emplace(db_, "INSERT INTO file_mime_types VALUES (?1, ?2, ?3)");
            }
            mimeTypes_->bind(1, position);
            mimeTypes_->bind(2, kind);
            mimeTypes_->bindText(3, *facts->mimeType);
            mimeTypes_->run();
        }

        writeFields(headers_, position, kind, m.headers, facts, true);
        if (const http::HeaderList* trailers = m.trailers())
            writeFields(trailers_, position, kind, *trailers);

        int64_t index = 0;
        for (size_t at = 0; at < body.size(); at += kBodyChunkBytes) {
            chunks_.bind(1, position);
            chunks_.bind(2, kind);
            chunks_.bind(3, index++);
            chunks_.bindBlob(4, body.data() + at, std::min(kBodyChunkBytes, body.size() - at));
            chunks_.run();
        }

        if (m.events()) {
            index = 0;
            for (const auto& event : m.events()->from(0)) {
                events_.bind(1, position);
                events_.bind(2, kind);
                events_.bind(3, index++);
                events_.bind(4, event->id);
                events_.bindText(5, event->name);
                const std::string_view data = std::string_view(event->data).substr(0, kMaxValueBytes);
                events_.bindText(6, data);
                events_.bind(7, int64_t {event->dataTruncated || data.size() < event->data.size()});
                events_.bind(8, event->timeMillis);
                events_.run();
            }
        }
    }

    bool sawFileFacts_ = false;
    Database& db_;
    Statement flows_;
    Statement messages_;
    Statement headers_;
    Statement trailers_;
    Statement chunks_;
    Statement events_;
    Statement frames_;
    std::optional<Statement> mimeTypes_; // made with its table, for the first type
};

void writeDatabase(const fs::path& path, const std::vector<const flow::Flow*>& flows, std::optional<uint64_t> bodyLimit)
{
    Database db(path.string(), SQLITE_OPEN_READWRITE);
    // The file is new and thrown away on any failure: no journal is needed,
    // and it is synced once, before it is renamed into place.
    db.exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA page_size = 16384;");
    db.exec(("PRAGMA application_id = " + std::to_string(kApplicationId) + ";").c_str());
    db.exec("BEGIN");
    db.exec(kSchema);
    {
        Writer writer(db);
        int64_t position = 0;
        for (const flow::Flow* flow : flows) {
            if (!flow)
                throw EngineFailure("Could not save the archive",
                                    {"flow " + std::to_string(position + 1) + " is missing"});
            writer.write(position++, flow->record(), bodyLimit);
        }
        const int64_t version = writer.sawFileFacts() ? kFormatVersion : kFormatVersionWithoutFileFacts;
        db.exec(("PRAGMA user_version = " + std::to_string(version) + ";").c_str());
    }
    db.exec("COMMIT");
}

} // namespace

void exportArchive(const std::string& path, const std::vector<const flow::Flow*>& flows,
                   std::optional<uint64_t> bodyLimit)
{
    const fs::path target(path);
    if (path.empty() || target.filename().empty())
        throw EngineFailure("Could not save the archive", {"no file name"});
    TemporaryFile temporary(target);
    try {
        writeDatabase(temporary.path(), flows, bodyLimit);
    } catch (const SqliteError& e) {
        throw EngineFailure("Could not save the archive", {e.what()});
    }
    syncFile(temporary.path());
    if (::rename(temporary.path().c_str(), target.c_str()) != 0)
        throw EngineFailure("Could not save the archive", {"cannot replace " + path + ": " + errnoText(errno)});
    temporary.keep();
    // The archive is complete in place; syncing its folder only makes the
    // rename durable sooner, so a failure there is not the export's.
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    if (const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

} // namespace ostra::archive
