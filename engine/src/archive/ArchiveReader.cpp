#include "archive/Archive.h"
#include "archive/ArchiveFormat.h"
#include "archive/Sqlite.h"
#include "ffi/Boundary.h"
#include "http/MessageFactory.h"
#include "text/Utf8.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>

namespace ostra::archive {

namespace {

constexpr const char* kDamaged = "The archive is damaged";

[[noreturn]] void damaged(std::string what)
{
    throw EngineFailure(kDamaged, {std::move(what)});
}

// The columns each table must have, in the order they are read.
struct TableColumns {
    const char* table;
    std::vector<const char*> columns;
    const char* order;
};

const TableColumns kFlows {"flows",
                           {"position",
                            "id",
                            "client_remote",
                            "client_address",
                            "client_ip",
                            "process_id",
                            "process_name",
                            "process_path",
                            "root_process_id",
                            "root_process_name",
                            "root_process_path",
                            "request_time",
                            "request_end",
                            "response_start",
                            "response_end",
                            "tunnel_end",
                            "number",
                            "call_id",
                            "starred",
                            "notes",
                            "rules_modified",
                            "original_alt_svc",
                            "upgrade_requested",
                            "server_tls_version",
                            "error",
                            "destination_address",
                            "destination_ip",
                            "uploaded",
                            "downloaded",
                            "has_websocket"},
                           "position"};
const TableColumns kMessages {"messages",
                              {"flow", "kind", "version", "method", "url", "status", "reason", "received_at",
                               "user_override", "content_mapping", "complete", "body_length", "unrecorded_bytes",
                               "has_events"},
                              "flow, kind"};
const TableColumns kHeaders {"headers", {"flow", "kind", "position", "name", "value"}, "flow, kind, position"};
// From format 3: what the file a message was imported from said of it.
const TableColumns kMessagesWithFacts {"messages",
                                       {"flow",
                                        "kind",
                                        "version",
                                        "method",
                                        "url",
                                        "status",
                                        "reason",
                                        "received_at",
                                        "user_override",
                                        "content_mapping",
                                        "complete",
                                        "body_length",
                                        "unrecorded_bytes",
                                        "has_events",
                                        "from_file",
                                        "body_decoded",
                                        "file_headers_size",
                                        "file_body_size",
                                        "file_content_size",
                                        "file_compression"},
                                       "flow, kind"};
// Within format 3, later, at the end of the messages: the file did not hold
// the message's body; the request went to an HTTP/2 server. This build
// writes them whatever format it names.
TableColumns withLaterColumns(TableColumns t)
{
    t.columns.insert(t.columns.end(), {"file_body_left_out", "sent_to_http2_server"});
    return t;
}
const TableColumns kMessagesWithLater = withLaterColumns(kMessagesWithFacts);
const TableColumns kMessagesPlainWithLater = withLaterColumns(kMessages);
const TableColumns kHeadersWithText {
    "headers", {"flow", "kind", "position", "name", "value", "utf8_text"}, "flow, kind, position"};
// In a format 3 archive that holds one (kFileMimeTypesSchema).
const TableColumns kFileMimeTypes {"file_mime_types", {"flow", "kind", "mime_type"}, "flow, kind"};
// From format 2.
const TableColumns kTrailers {"trailers", {"flow", "kind", "position", "name", "value"}, "flow, kind, position"};
const TableColumns kChunks {"body_chunks", {"flow", "kind", "position", "data"}, "flow, kind, position"};
const TableColumns kEvents {"events",
                            {"flow", "kind", "position", "event_id", "name", "data", "data_truncated", "time"},
                            "flow, kind, position"};
const TableColumns kFrames {
    "websocket_frames", {"flow", "position", "type", "direction", "time", "payload", "truncated"}, "flow, position"};

std::string inQuotes(std::string_view name)
{
    return "\xE2\x80\x9C" + std::string(name) + "\xE2\x80\x9D";
}

std::vector<std::string> columnsOf(Database& db, const char* table)
{
    Statement info(db, "SELECT name FROM pragma_table_info(?1)");
    info.bindText(1, table);
    std::vector<std::string> present;
    while (info.step())
        present.emplace_back(info.columnBytes(0));
    return present;
}

void checkTable(Database& db, const TableColumns& t)
{
    {
        Statement type(db, "SELECT type FROM sqlite_schema WHERE name = ?1");
        type.bindText(1, t.table);
        if (!type.step())
            damaged("the table " + inQuotes(t.table) + " is missing");
        if (type.columnBytes(0) != "table")
            damaged(inQuotes(t.table) + " is not a table");
    }
    const std::vector<std::string> present = columnsOf(db, t.table);
    for (const char* column : t.columns) {
        if (std::find(present.begin(), present.end(), column) == present.end())
            damaged("the column " + inQuotes(column) + " of " + inQuotes(t.table) + " is missing");
    }
}

std::string selectAll(const TableColumns& t)
{
    std::string sql = "SELECT ";
    for (size_t i = 0; i < t.columns.size(); ++i)
        sql += (i ? ", \"" : "\"") + std::string(t.columns[i]) + "\"";
    return sql + " FROM \"" + t.table + "\" ORDER BY " + t.order;
}

const char* kindName(int64_t kind)
{
    return kind == 0 ? "request" : "response";
}

// Typed, checked reads of the current row of a statement; `where` names the
// row in errors.
class RowReader {
public:
    RowReader(const Statement& s, const TableColumns& t) : s_(s), t_(t) {}

    void setWhere(std::string where) { where_ = std::move(where); }

    int64_t integer(int column, int64_t min = std::numeric_limits<int64_t>::min(),
                    int64_t max = std::numeric_limits<int64_t>::max()) const
    {
        if (s_.columnType(column) != SQLITE_INTEGER)
            invalid(column);
        const int64_t value = s_.columnInt(column);
        if (value < min || value > max)
            invalid(column);
        return value;
    }
    std::optional<int64_t> optionalInteger(int column, int64_t min = std::numeric_limits<int64_t>::min(),
                                           int64_t max = std::numeric_limits<int64_t>::max()) const
    {
        if (s_.columnType(column) == SQLITE_NULL)
            return std::nullopt;
        return integer(column, min, max);
    }
    bool boolean(int column) const { return integer(column, 0, 1) != 0; }
    std::string_view bytes(int column) const
    {
        const int type = s_.columnType(column);
        if (type != SQLITE_TEXT && type != SQLITE_BLOB)
            invalid(column);
        return s_.columnBytes(column);
    }
    std::string text(int column) const { return std::string(bytes(column)); }
    std::optional<std::string> optionalText(int column) const
    {
        if (s_.columnType(column) == SQLITE_NULL)
            return std::nullopt;
        return text(column);
    }
    flow::Uuid uuid(int column) const
    {
        const std::string_view b = bytes(column);
        flow::Uuid id;
        if (b.size() != id.size())
            invalid(column);
        std::memcpy(id.data(), b.data(), id.size());
        return id;
    }
    std::optional<flow::Uuid> optionalUuid(int column) const
    {
        if (s_.columnType(column) == SQLITE_NULL)
            return std::nullopt;
        return uuid(column);
    }

    [[noreturn]] void invalid(int column) const
    {
        damaged(where_ + ": the value of " + inQuotes(t_.columns[static_cast<size_t>(column)]) + " in "
                + inQuotes(t_.table) + " is not valid");
    }

private:
    const Statement& s_;
    const TableColumns& t_;
    std::string where_;
};

// A table whose rows belong to flows (and messages), read in key order
// beside the flows; `keyColumns` leading columns are the key.
class ChildCursor {
public:
    ChildCursor(Database& db, const TableColumns& t, int keyColumns)
        : t_(t), statement_(db, selectAll(t)), row_(statement_, t), keyColumns_(keyColumns)
    {
        advance();
    }

    bool has() const { return has_; }
    // (flow, kind); kind 0 for tables without one.
    std::pair<int64_t, int64_t> key() const { return key_; }
    const RowReader& row() const { return row_; }
    RowReader& row() { return row_; }

    void advance()
    {
        has_ = statement_.step();
        if (!has_)
            return;
        row_.setWhere("a row");
        const int64_t flow = row_.integer(0);
        const int64_t kind = keyColumns_ > 1 ? row_.integer(1, 0, 1) : 0;
        key_ = {flow, kind};
        row_.setWhere((keyColumns_ > 1 ? std::string(kindName(kind)) + " of flow " : std::string("flow "))
                      + std::to_string(flow));
    }

    // Rows keyed below `key` belong to nothing that was read.
    void skipNothingBelow(std::pair<int64_t, int64_t> key) const
    {
        if (has_ && key_ < key)
            orphan();
    }
    [[noreturn]] void orphan() const
    {
        damaged("a row of " + inQuotes(t_.table) + " belongs to " + (keyColumns_ > 1 ? "the " : "")
                + (keyColumns_ > 1 ? std::string(kindName(key_.second)) + " of " : std::string()) + "flow "
                + std::to_string(key_.first) + ", which is not in the archive");
    }

private:
    const TableColumns& t_;
    Statement statement_;
    RowReader row_;
    int keyColumns_;
    bool has_ = false;
    std::pair<int64_t, int64_t> key_ {};
};

// Refuses hostile files before SQLite reads more than the header: no
// triggers, views or functions from the schema run, values are bounded.
void harden(Database& db)
{
    sqlite3* handle = db.get();
    sqlite3_db_config(handle, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(handle, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_limit(handle, SQLITE_LIMIT_LENGTH, static_cast<int>(kMaxValueBytes + 1024));
    sqlite3_limit(handle, SQLITE_LIMIT_ATTACHED, 0);
    // The file's header suggests a cache size: a hostile one is not taken.
    db.exec("PRAGMA cell_size_check = ON; PRAGMA mmap_size = 0; PRAGMA cache_size = -8192;");
}

std::optional<std::string> checkedFieldText(const RowReader& row, int column, bool token)
{
    // Stored heads go back on the wire when a flow is repeated: a line break
    // or NUL inside one would let a file add lines to a request.
    const std::string_view b = row.bytes(column);
    // HTTP/2's pseudo-fields (":method") start with the one colon a name
    // may have.
    const size_t start = token && b.size() > 1 && b.front() == ':' ? 1 : 0;
    for (unsigned char c : b.substr(start)) {
        if (c == '\r' || c == '\n' || c == 0 || (token && (c <= ' ' || c == ':' || c == 0x7F)))
            row.invalid(column);
    }
    if (token && b.empty())
        row.invalid(column);
    return std::string(b);
}

const TableColumns& messageColumns(bool withFacts, bool withLater)
{
    if (withLater)
        return withFacts ? kMessagesWithLater : kMessagesPlainWithLater;
    return withFacts ? kMessagesWithFacts : kMessages;
}

class Reader {
public:
    Reader(Database& db, bool withTrailers, bool withFacts, bool withLater, bool withMimeTypes)
        : withFacts_(withFacts)
        , withLater_(withLater)
        , laterColumn_(static_cast<int>((withFacts ? kMessagesWithFacts : kMessages).columns.size()))
        , messages_(db, messageColumns(withFacts, withLater), 2)
        , headers_(db, withFacts ? kHeadersWithText : kHeaders, 2)
        , trailers_(withTrailers ? std::make_unique<ChildCursor>(db, kTrailers, 2) : nullptr)
        , mimeTypes_(withMimeTypes ? std::make_unique<ChildCursor>(db, kFileMimeTypes, 2) : nullptr)
        , chunks_(db, kChunks, 2)
        , events_(db, kEvents, 2)
        , frames_(db, kFrames, 1)
    {
    }

    std::vector<std::shared_ptr<flow::Flow>> readAll(Database& db)
    {
        Statement flows(db, selectAll(kFlows));
        RowReader row(flows, kFlows);
        std::vector<std::shared_ptr<flow::Flow>> out;
        std::optional<int64_t> previous;
        while (flows.step()) {
            row.setWhere("a flow");
            const int64_t position = row.integer(0);
            if (previous && position <= *previous)
                damaged("two flows have the position " + std::to_string(position));
            previous = position;
            row.setWhere("flow " + std::to_string(position));
            out.push_back(readFlow(position, row));
        }
        for (const ChildCursor* cursor :
             {&messages_, &headers_, trailers_.get(), mimeTypes_.get(), &chunks_, &events_, &frames_}) {
            if (cursor && cursor->has())
                cursor->orphan();
        }
        return out;
    }

private:
    std::shared_ptr<flow::Flow> readFlow(int64_t position, const RowReader& row)
    {
        constexpr int64_t i32min = std::numeric_limits<int32_t>::min();
        constexpr int64_t i32max = std::numeric_limits<int32_t>::max();
        flow::FlowRecord r;
        r.id = row.uuid(1);
        r.client.isLocal = !row.boolean(2);
        r.client.sourceAddr = row.text(3);
        r.client.sourceIp = row.text(4);
        r.client.pid = static_cast<int32_t>(row.integer(5, i32min, i32max));
        r.client.processName = row.optionalText(6);
        r.client.processPath = row.optionalText(7);
        r.client.rootPid = static_cast<int32_t>(row.integer(8, i32min, i32max));
        r.client.rootProcessName = row.optionalText(9);
        r.client.rootProcessPath = row.optionalText(10);
        r.requestWallNanos = static_cast<uint64_t>(row.integer(11));
        r.requestEnd = row.integer(12, -1);
        r.responseStart = row.integer(13, -1);
        r.responseEnd = row.integer(14, -1);
        r.tunnelEnd = row.integer(15, -1);
        r.number = row.optionalInteger(16);
        r.callId = row.optionalUuid(17);
        r.starred = row.boolean(18);
        r.notes = row.optionalText(19);
        r.rulesModified = row.boolean(20);
        r.originalAltSvc = row.optionalText(21);
        r.upgradeRequested = row.boolean(22);
        r.serverTlsVersion = static_cast<uint32_t>(row.integer(23, 0, 3));
        r.error = row.optionalText(24);
        r.destinationAddr = row.optionalText(25);
        r.destinationIp = row.optionalText(26);
        r.uploaded = row.integer(27, 0);
        r.downloaded = row.integer(28, 0);
        r.hasWebSocket = row.boolean(29);

        messages_.skipNothingBelow({position, 0});
        while (messages_.has() && messages_.key().first == position) {
            const int64_t kind = messages_.key().second;
            auto message = readMessage(position, kind, r.request.get());
            (kind == 0 ? r.request : r.response) = std::move(message);
            messages_.advance();
            if (messages_.has() && messages_.key() == std::make_pair(position, kind))
                damaged("the " + std::string(kindName(kind)) + " of flow " + std::to_string(position)
                        + " is stored twice");
        }

        frames_.skipNothingBelow({position, 0});
        for (; frames_.has() && frames_.key().first == position; frames_.advance()) {
            const RowReader& f = frames_.row();
            flow::WebSocketFrame frame;
            frame.type = static_cast<flow::WebSocketFrameType>(f.integer(2, 0, 4));
            frame.direction = static_cast<flow::WebSocketDirection>(f.integer(3, 0, 1));
            frame.timeMillis = optionalUnsigned(f, 4);
            frame.payload = std::make_shared<const std::string>(f.text(5));
            frame.payloadTruncated = f.boolean(6);
            r.webSocketFrames.push_back(std::move(frame));
        }
        return flow::Flow::restore(std::move(r));
    }

    static std::optional<uint64_t> optionalUnsigned(const RowReader& row, int column)
    {
        auto value = row.optionalInteger(column, 0);
        return value ? std::optional<uint64_t>(static_cast<uint64_t>(*value)) : std::nullopt;
    }

    std::shared_ptr<http::Message> readMessage(int64_t position, int64_t kind, const http::Message* request)
    {
        const std::pair<int64_t, int64_t> key {position, kind};
        const RowReader& m = messages_.row();
        http::MessageParts parts;
        parts.kind = kind == 0 ? http::Message::Kind::request : http::Message::Kind::response;
        parts.version = static_cast<http::HttpVersion>(m.integer(2, 0, 3));
        if (kind == 0) {
            parts.method = *checkedFieldText(m, 3, true);
            parts.url = *checkedFieldText(m, 4, false);
        }
        parts.status = static_cast<uint16_t>(m.integer(5, 0, 999));
        if (m.optionalText(6))
            parts.reason = checkedFieldText(m, 6, false);
        parts.receivedAt = m.optionalInteger(7);
        parts.userOverride = static_cast<uint32_t>(m.integer(8, 0, 21));
        parts.contentMapping = static_cast<uint32_t>(m.integer(9, 0, 21));
        parts.bodyComplete = m.boolean(10);
        const auto bodyLength = static_cast<uint64_t>(m.integer(11, 0));
        parts.unrecordedBodyBytes = static_cast<uint64_t>(m.integer(12, 0));
        parts.hasEvents = m.boolean(13);
        const bool sentToHttp2Server = withLater_ && m.boolean(laterColumn_ + 1);
        if (withFacts_ && m.boolean(14)) {
            http::FileFacts facts;
            facts.bodyDecoded = m.boolean(15);
            facts.headersSize = m.optionalInteger(16, 0);
            facts.bodySize = m.optionalInteger(17, 0);
            facts.contentSize = m.optionalInteger(18, 0);
            facts.compression = m.optionalInteger(19, 0);
            facts.bodyLeftOut = withLater_ && m.boolean(laterColumn_);
            parts.fileFacts = std::move(facts);
        }
        if (mimeTypes_) {
            mimeTypes_->skipNothingBelow(key);
            if (mimeTypes_->has() && mimeTypes_->key() == key) {
                if (!parts.fileFacts)
                    mimeTypes_->orphan();
                parts.fileFacts->mimeType = checkedFieldText(mimeTypes_->row(), 2, false);
                mimeTypes_->advance();
            }
        }
        const std::string where = std::string(kindName(kind)) + " of flow " + std::to_string(position);

        headers_.skipNothingBelow(key);
        for (; headers_.has() && headers_.key() == key; headers_.advance()) {
            const RowReader& h = headers_.row();
            http::HeaderField field;
            field.name = *checkedFieldText(h, 3, true);
            field.value = *checkedFieldText(h, 4, false);
            // Only a file's values are read as UTF-8 text or kept as UTF-8
            // bytes, and only valid UTF-8 is.
            if (const int64_t reading = withFacts_ ? h.integer(5, 0, 2) : 0; reading != 0) {
                if (!parts.fileFacts || !isValidUtf8(field.value))
                    h.invalid(5);
                auto& fields = reading == 1 ? parts.fileFacts->utf8Values : parts.fileFacts->utf8ByteValues;
                fields.push_back(static_cast<uint32_t>(parts.headers.size()));
            }
            parts.headers.push_back(std::move(field));
        }
        if (trailers_) {
            trailers_->skipNothingBelow(key);
            for (; trailers_->has() && trailers_->key() == key; trailers_->advance()) {
                const RowReader& t = trailers_->row();
                http::HeaderField field;
                field.name = *checkedFieldText(t, 3, true);
                field.value = *checkedFieldText(t, 4, false);
                parts.trailers.push_back(std::move(field));
            }
        }

        chunks_.skipNothingBelow(key);
        // Reserve no more than one value's worth up front: the stored length
        // is checked against the pieces, not trusted.
        parts.body.reserve(static_cast<size_t>(std::min<uint64_t>(bodyLength, kMaxValueBytes)));
        for (int64_t index = 0; chunks_.has() && chunks_.key() == key; chunks_.advance(), ++index) {
            const RowReader& c = chunks_.row();
            if (c.integer(2) != index)
                damaged("a piece of the body of the " + where + " is missing");
            parts.body += c.bytes(3);
            if (parts.body.size() > bodyLength)
                break;
        }
        if (parts.body.size() != bodyLength)
            damaged("the body of the " + where + " does not have its stored length");

        events_.skipNothingBelow(key);
        for (; events_.has() && events_.key() == key; events_.advance()) {
            const RowReader& e = events_.row();
            auto event = std::make_shared<http::ServerSentEvent>();
            event->id = e.optionalText(3);
            event->name = e.text(4);
            event->data = e.text(5);
            event->dataTruncated = e.boolean(6);
            event->timeMillis = optionalUnsigned(e, 7);
            parts.events.push_back(std::move(event));
        }
        auto message = http::buildMessage(std::move(parts), request);
        message->setSentToHttp2Server(sentToHttp2Server);
        return message;
    }

    bool withFacts_;  // format 3 on
    bool withLater_;  // messages' columns added within format 3 are there
    int laterColumn_; // the first of them
    ChildCursor messages_;
    ChildCursor headers_;
    std::unique_ptr<ChildCursor> trailers_;  // none before format 2
    std::unique_ptr<ChildCursor> mimeTypes_; // none where no answer gave one
    ChildCursor chunks_;
    ChildCursor events_;
    ChildCursor frames_;
};

[[noreturn]] void describeSqliteFailure(const SqliteError& e)
{
    switch (e.code()) {
    // Values are bounded (kMaxValueBytes), so SQLite running out of memory
    // comes from a record whose sizes are damaged as often as from the
    // machine: reported as the read failing, not as the engine out of memory.
    case SQLITE_NOMEM:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        throw EngineFailure("Could not read the archive", {e.what()});
    default:
        damaged(e.what());
    }
}

} // namespace

std::vector<std::shared_ptr<flow::Flow>> importArchive(const std::string& path)
{
    // The file itself first, so that a missing or unreadable one is named as such.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw EngineFailure("Could not open the archive", {path + ": " + std::strerror(errno)});
    ::close(fd);
    if (std::error_code ec; std::filesystem::is_directory(path, ec))
        throw EngineFailure("Could not open the archive", {path + ": " + std::strerror(EISDIR)});

    const std::string notArchive = "The file " + inQuotes(std::filesystem::path(path).filename().string())
                                   + " is not a Vardun session archive.";
    try {
        Database db(path, SQLITE_OPEN_READONLY);
        int64_t applicationId = 0;
        try {
            harden(db);
            applicationId = db.queryInt("PRAGMA application_id");
        } catch (const SqliteError& e) {
            if (e.code() == SQLITE_NOTADB)
                throw EngineFailure(notArchive);
            throw;
        }
        if (static_cast<int32_t>(applicationId) != kApplicationId)
            throw EngineFailure(notArchive);
        const int64_t version = db.queryInt("PRAGMA user_version");
        if (version > kFormatVersion)
            throw EngineFailure("The archive was made by a newer version of Vardun.");
        if (version < 1)
            damaged("it has no format version");
        const bool withTrailers = version >= 2;
        const bool withFacts = version >= 3;
        const auto present = columnsOf(db, "messages");
        // In format 2 too: this build writes every column whatever format
        // it names.
        const bool withLater = std::find(present.begin(), present.end(), "file_body_left_out") != present.end();
        for (const TableColumns* t : {&kFlows, &messageColumns(withFacts, withLater),
                                      withFacts ? &kHeadersWithText : &kHeaders, &kChunks, &kEvents, &kFrames})
            checkTable(db, *t);
        if (withTrailers)
            checkTable(db, kTrailers);
        bool withMimeTypes = false;
        if (withFacts) {
            Statement table(db, "SELECT 1 FROM sqlite_schema WHERE name = 'file_mime_types'");
            withMimeTypes = table.step();
        }
        if (withMimeTypes)
            checkTable(db, kFileMimeTypes);
        // Every page is read below and SQLite refuses a damaged one as it
        // reads it; a full integrity check first would read the file twice.
        db.exec("BEGIN");
        std::vector<std::shared_ptr<flow::Flow>> flows;
        {
            Reader reader(db, withTrailers, withFacts, withLater, withMimeTypes);
            flows = reader.readAll(db);
        }
        db.exec("COMMIT");
        return flows;
    } catch (const SqliteError& e) {
        describeSqliteFailure(e);
    }
}

} // namespace ostra::archive
