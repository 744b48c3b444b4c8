#pragma once

// The session archive: an SQLite 3 database marked with our application id
// and its format version. Rows of every table name their flow by its
// position; each table is read in key order beside the others.

#include <cstddef>
#include <cstdint>

namespace ostra::archive {

// "Vrdn" in the database header.
inline constexpr int32_t kApplicationId = 0x5672646E;
// Raised whenever the schema changes so that an older reader would misread
// it; a reader refuses formats above its own. 2: trailers. 3: what the
// file a message was imported from said of it (header text, figures, a
// body kept decoded).
inline constexpr int64_t kFormatVersion = 3;
// A column added at the end of a table, which a reader of the same format
// passes over, raises nothing: messages' file_body_left_out (the file a
// message was imported from did not hold its whole body: none of it, or the
// part body_chunks keep) and sent_to_http2_server
// (the proxy sent the request on to an HTTP/2 server) came so within format
// 3, together, and are read wherever they are present (in an archive marked
// format 2 too, as every archive has every column).
// An archive with no imported message is written as format 2: a reader of
// format 2 reads it whole (it passes over the columns it does not know, all
// of them "not imported" there), so that a session of captured traffic still
// opens in the builds before.
inline constexpr int64_t kFormatVersionWithoutFileFacts = 2;

// Bodies are stored in pieces of this size, so that a body of any size fits
// SQLite's value limit and is written and read without a second copy.
inline constexpr size_t kBodyChunkBytes = 1024 * 1024;
// The largest single value read back (a piece of a body, a WebSocket
// payload, an event's data, a text): what one row can cost in memory.
inline constexpr size_t kMaxValueBytes = 64 * 1024 * 1024;

// A header's `utf8_text` says how a value of an imported message reads: 0 a
// character a byte, 1 UTF-8 text the file gave, 2 UTF-8 bytes as a capture
// received them (our own HAR files mark those).
inline constexpr const char* kSchema = R"sql(
CREATE TABLE flows (
    position INTEGER PRIMARY KEY,
    id BLOB NOT NULL,
    client_remote INTEGER NOT NULL,
    client_address TEXT NOT NULL,
    client_ip TEXT NOT NULL,
    process_id INTEGER NOT NULL,
    process_name TEXT,
    process_path TEXT,
    root_process_id INTEGER NOT NULL,
    root_process_name TEXT,
    root_process_path TEXT,
    request_time INTEGER NOT NULL,
    request_end INTEGER NOT NULL,
    response_start INTEGER NOT NULL,
    response_end INTEGER NOT NULL,
    tunnel_end INTEGER NOT NULL,
    number INTEGER,
    call_id BLOB,
    starred INTEGER NOT NULL,
    notes TEXT,
    rules_modified INTEGER NOT NULL,
    original_alt_svc TEXT,
    upgrade_requested INTEGER NOT NULL,
    server_tls_version INTEGER NOT NULL,
    error TEXT,
    destination_address TEXT,
    destination_ip TEXT,
    uploaded INTEGER NOT NULL,
    downloaded INTEGER NOT NULL,
    has_websocket INTEGER NOT NULL
);
CREATE TABLE messages (
    flow INTEGER NOT NULL,
    kind INTEGER NOT NULL,
    version INTEGER NOT NULL,
    method TEXT NOT NULL,
    url TEXT NOT NULL,
    status INTEGER NOT NULL,
    reason TEXT,
    received_at INTEGER,
    user_override INTEGER NOT NULL,
    content_mapping INTEGER NOT NULL,
    complete INTEGER NOT NULL,
    body_length INTEGER NOT NULL,
    unrecorded_bytes INTEGER NOT NULL,
    has_events INTEGER NOT NULL,
    from_file INTEGER NOT NULL,
    body_decoded INTEGER NOT NULL,
    file_headers_size INTEGER,
    file_body_size INTEGER,
    file_content_size INTEGER,
    file_compression INTEGER,
    file_body_left_out INTEGER NOT NULL DEFAULT 0,
    sent_to_http2_server INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (flow, kind)
) WITHOUT ROWID;
CREATE TABLE headers (
    flow INTEGER NOT NULL,
    kind INTEGER NOT NULL,
    position INTEGER NOT NULL,
    name BLOB NOT NULL,
    value BLOB NOT NULL,
    utf8_text INTEGER NOT NULL,
    PRIMARY KEY (flow, kind, position)
) WITHOUT ROWID;
CREATE TABLE trailers (
    flow INTEGER NOT NULL,
    kind INTEGER NOT NULL,
    position INTEGER NOT NULL,
    name BLOB NOT NULL,
    value BLOB NOT NULL,
    PRIMARY KEY (flow, kind, position)
) WITHOUT ROWID;
CREATE TABLE body_chunks (
    flow INTEGER NOT NULL,
    kind INTEGER NOT NULL,
    position INTEGER NOT NULL,
    data BLOB NOT NULL,
    PRIMARY KEY (flow, kind, position)
);
CREATE TABLE events (
    flow INTEGER NOT NULL,
    kind INTEGER NOT NULL,
    position INTEGER NOT NULL,
    event_id TEXT,
    name TEXT NOT NULL,
    data TEXT NOT NULL,
    data_truncated INTEGER NOT NULL,
    time INTEGER,
    PRIMARY KEY (flow, kind, position)
);
CREATE TABLE websocket_frames (
    flow INTEGER NOT NULL,
    position INTEGER NOT NULL,
    type INTEGER NOT NULL,
    direction INTEGER NOT NULL,
    time INTEGER,
    payload BLOB NOT NULL,
    truncated INTEGER NOT NULL,
    PRIMARY KEY (flow, position)
);
)sql";

// The content types imported answers gave apart from their heads (HAR's
// `content.mimeType`), made only for an archive that holds one: every other
// archive is written as before, and a reader that does not know the table
// passes over it (losing only those types).
inline constexpr const char* kFileMimeTypesSchema = R"sql(
CREATE TABLE file_mime_types (
    flow INTEGER NOT NULL,
    kind INTEGER NOT NULL,
    mime_type TEXT NOT NULL,
    PRIMARY KEY (flow, kind)
) WITHOUT ROWID;
)sql";

} // namespace ostra::archive
