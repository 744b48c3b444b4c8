#include "archive/Sqlite.h"

#include <limits>
#include <new>

namespace ostra::archive {

Database::Database(const std::string& path, int flags)
{
    const int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        const std::string text = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        throw SqliteError(rc, text);
    }
    sqlite3_extended_result_codes(db_, 1);
}

Database::~Database()
{
    // Statements are owned by scopes inside the connection's and gone by now;
    // should one not be, the connection closes when it is.
    sqlite3_close_v2(db_);
}

void Database::fail(int code) const
{
    throw SqliteError(code, db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code));
}

void Database::exec(const char* sql)
{
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        fail(rc);
}

int64_t Database::queryInt(const char* sql)
{
    Statement statement(*this, sql);
    if (!statement.step())
        return 0;
    return statement.columnInt(0);
}

Statement::Statement(Database& db, std::string_view sql) : db_(db)
{
    if (sql.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        throw SqliteError(SQLITE_TOOBIG, "statement too long");
    const int rc = sqlite3_prepare_v2(db.get(), sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK)
        db.fail(rc);
    if (!stmt_)
        throw SqliteError(SQLITE_MISUSE, "empty statement");
}

Statement::~Statement()
{
    sqlite3_finalize(stmt_);
}

void Statement::bind(int index, int64_t value)
{
    const int rc = sqlite3_bind_int64(stmt_, index, value);
    if (rc != SQLITE_OK)
        db_.fail(rc);
}

void Statement::bind(int index, std::nullopt_t)
{
    const int rc = sqlite3_bind_null(stmt_, index);
    if (rc != SQLITE_OK)
        db_.fail(rc);
}

void Statement::bindText(int index, std::string_view text)
{
    // An empty text from a null pointer would bind NULL.
    const int rc = sqlite3_bind_text64(stmt_, index, text.empty() ? "" : text.data(), text.size(), SQLITE_STATIC,
                                       SQLITE_UTF8);
    if (rc != SQLITE_OK)
        db_.fail(rc);
}

void Statement::bindBlob(int index, const void* data, size_t size)
{
    // A zero-length blob from a null pointer would bind NULL.
    static const char empty = 0;
    const int rc = sqlite3_bind_blob64(stmt_, index, size ? data : &empty, size, SQLITE_STATIC);
    if (rc != SQLITE_OK)
        db_.fail(rc);
}

bool Statement::step()
{
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    db_.fail(rc);
}

void Statement::run()
{
    while (step()) {
    }
    reset();
}

void Statement::reset()
{
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

std::string_view Statement::columnBytes(int column) const
{
    // Ask for the bytes first: the size then describes them as they are.
    const void* data = columnType(column) == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(stmt_, column))
                                                         : sqlite3_column_blob(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    if (size <= 0)
        return {};
    if (!data)
        throw std::bad_alloc();
    return {static_cast<const char*>(data), static_cast<size_t>(size)};
}

} // namespace ostra::archive
