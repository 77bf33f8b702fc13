// SPDX-License-Identifier: MIT
// The service record's database: one SQLite file in the state directory, opened only as this
// program's own file (a regular file of this user's with one name, never through a link), in WAL
// mode with every commit synced, its schema brought up to this program's by numbered migrations.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace records {

// The schema this program writes: PRAGMA user_version.
constexpr int SCHEMA_VERSION = 2;

// One prepared statement, finalised when it ends. Columns and parameters count as SQLite's do
// (columns from 0, parameters from 1).
class Statement {
  public:
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return stmt_ != nullptr; }
    Statement& bind(int i, const std::string& text);
    Statement& bind(int i, std::int64_t value);
    Statement& bind(int i, std::optional<int> value);
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    void reset();
    std::string text(int column) const;
    std::int64_t integer(int column) const;
    std::optional<int> optional_integer(int column) const;

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

class Database {
  public:
    enum class Access {
        Write,  // made when missing, brought up to this schema, the old journal imported
        Read,   // nothing made: a record that does not exist yet opens as none
    };
    // Opens the record at `path`. Returns nothing with `error` (naming the file) when it cannot
    // be used: not a regular file of this user's with one name, not SQLite, damaged, of a newer
    // schema, read-only where it is to be written. Returns nothing with no error for Read of a
    // record that does not exist. `waiting` is told once when another session holds the record
    // for longer than a second.
    static std::unique_ptr<Database> open(const std::string& path, Access access,
                                          std::string& error,
                                          std::function<void(const std::string&)> waiting = {});
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    sqlite3* handle() const { return db_; }
    const std::string& path() const { return path_; }
    // Runs statements that return no rows. Returns the error text, naming the file.
    std::optional<std::string> exec(const char* sql);
    // "the service record PATH: WHAT: SQLite's reason".
    std::string error_text(const std::string& what) const;
    // A whole transaction: BEGIN IMMEDIATE, `body`, COMMIT; rolled back when `body` returns an
    // error or the commit fails.
    std::optional<std::string> transaction(const std::function<std::optional<std::string>()>& body);

  private:
    Database(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
    sqlite3* db_;
    std::string path_;
    std::function<void(const std::string&)> waiting_;
    bool said_waiting_ = false;
    static int busy(void* self, int count);
};

// The schema's version in the file (PRAGMA user_version).
int schema_version(sqlite3* db);
// Brings the schema from its version up to `to`, one migration a version, each in a transaction
// of its own. Returns an error text.
std::optional<std::string> migrate(sqlite3* db, int to);

// The current time (UTC) as the record keeps it: "2026-12-24T10:15:00Z".
std::string utc_now();

}  // namespace records
