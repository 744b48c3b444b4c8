#pragma once

// A thin owner of SQLite connections and statements for the archive code.
// Every failure throws SqliteError with SQLite's own text and result code.

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ostra::archive {

class SqliteError : public std::runtime_error {
public:
    SqliteError(int code, const std::string& text) : std::runtime_error(text), code_(code) {}
    // The primary result code (SQLITE_CORRUPT, SQLITE_NOTADB, SQLITE_FULL, ...).
    int code() const { return code_ & 0xFF; }

private:
    int code_;
};

class Database {
public:
    Database(const std::string& path, int flags);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    sqlite3* get() const { return db_; }
    void exec(const char* sql);
    // The first column of the first row of a query answering one integer.
    int64_t queryInt(const char* sql);
    [[noreturn]] void fail(int code) const;

private:
    sqlite3* db_ = nullptr;
};

class Statement {
public:
    Statement(Database& db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Binding: parameters are numbered from 1. Texts and blobs are not
    // copied: they must outlive the next step().
    void bind(int index, int64_t value);
    void bind(int index, std::nullopt_t);
    void bindText(int index, std::string_view text);
    void bindBlob(int index, const void* data, size_t size);
    template <class T>
    void bind(int index, const std::optional<T>& value)
    {
        if (!value)
            bind(index, std::nullopt);
        else if constexpr (std::is_same_v<T, std::string>)
            bindText(index, *value);
        else
            bind(index, static_cast<int64_t>(*value));
    }

    // True when a row is ready, false at the end.
    bool step();
    // Runs a statement that answers no rows, then makes it ready for the next use.
    void run();
    void reset();

    int columnType(int column) const { return sqlite3_column_type(stmt_, column); }
    int64_t columnInt(int column) const { return sqlite3_column_int64(stmt_, column); }
    // Text or blob bytes; valid until the next step.
    std::string_view columnBytes(int column) const;

private:
    Database& db_;
    sqlite3_stmt* stmt_ = nullptr;
};

} // namespace ostra::archive
