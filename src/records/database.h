// SPDX-License-Identifier: MIT
// The service record's database: one SQLite file in the state directory, opened only as this
// program's own file (a regular file of this user's with one name, in a directory of this
// user's, never through a link there, marked with the program's application_id), with every
// commit synced: in WAL where the filesystem gives SQLite its shared memory, else with a
// rollback journal. Its schema is brought up to this program's by numbered migrations.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "io/descriptor.h"

namespace records {

// The schema this program writes: PRAGMA user_version.
constexpr int SCHEMA_VERSION = 3;

// SQLite's extended result code by its name where it is one of the common ones ("SQLITE_FULL",
// "SQLITE_IOERR_FSYNC"), else by its number.
std::string result_code_name(int code);

// One prepared statement, finalised when it ends. Columns and parameters count as SQLite's do
// (columns from 0, parameters from 1). A statement that did not prepare, or a value that did not
// bind, makes step() return that failure's code: nothing runs half-bound.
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
    // Text, or NULL where it is empty.
    Statement& bind_text_or_null(int i, const std::string& text);
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    // Ready to run again, its bindings cleared.
    void reset();
    std::string text(int column) const;
    std::int64_t integer(int column) const;
    std::optional<int> optional_integer(int column) const;

  private:
    sqlite3_stmt* stmt_ = nullptr;
    int failed_ = SQLITE_OK;  // the first failure to prepare or bind
    void bound(int rc) {
        if (failed_ == SQLITE_OK && rc != SQLITE_OK) failed_ = rc;
    }
};

// What a database file is to this program, from its mark, its version and its schema.
enum class Ownership {
    New,         // empty: no version, no table (made by this program a moment ago)
    Ours,        // the program's mark
    Earlier,     // an earlier version's record, from before the mark: exactly its schema
    Foreign,     // another program's database
    Unreadable,  // its schema could not be read (an I/O error): nothing is known of it
};
class Database {
  public:
    enum class Access {
        Write,  // made when missing, brought up to this schema, the old journal imported
        Read,   // nothing made or changed: a record that does not exist yet opens as none
    };
    enum class Journal { Wal, Rollback };
    // Opens the record at `path`. Returns nothing with `error` (naming the file) when it cannot
    // be used: its directory not this user's or a link, the file not a regular file of this
    // user's with one name, not SQLite, another program's database, damaged, of a newer schema,
    // read-only where it is to be written, a log beside it that is not its own. Returns nothing
    // with no error for Read of a record that does not exist. `say` is told what the user should
    // know once: the journal chosen where it is not WAL, a directory made private, another
    // session holding the record for longer than a second.
    static std::unique_ptr<Database> open(const std::string& path, Access access,
                                          std::string& error,
                                          std::function<void(const std::string&)> say = {});
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    sqlite3* handle() const { return db_; }
    const std::string& path() const { return path_; }
    Journal journal() const { return journal_; }
    // Runs statements that return no rows. Returns the error text, naming the file.
    std::optional<std::string> exec(const char* sql);
    // "the service record PATH: WHAT: SQLite's reason (its code)".
    std::string error_text(const std::string& what) const;
    // A whole transaction: BEGIN IMMEDIATE, `body`, COMMIT; rolled back when `body` returns an
    // error or the commit fails.
    std::optional<std::string> transaction(const std::function<std::optional<std::string>()>& body);

  private:
    Database(std::string path, std::string real_path)
        : db_(nullptr), path_(std::move(path)), real_path_(std::move(real_path)) {}
    std::optional<std::string> choose_journal(long filesystem, bool wal_in_file,
                                              bool shared_memory_failed);
    // Reads what the file is (its mark, version and schema, in one snapshot; a quick check of
    // its pages, a whole check where a session may have ended in the middle: `left_behind`, a
    // log or journal beside it): an error where it is not a record this program may use.
    std::optional<std::string> identify(Access access, bool wal_in_file, bool left_behind,
                                        Ownership& own, int& version, bool& shared_memory_failed);
    // The connection made anew (its settings as open gave them): a log whose shared memory failed
    // leaves the first one unable to leave WAL.
    std::optional<std::string> connect(int flags);
    sqlite3* db_;
    std::string path_;
    std::string real_path_;     // the file by its directory's own path, no link in it
    io::Descriptor directory_;  // held while the record is open: the one SQLite's paths name
    Journal journal_ = Journal::Wal;
    std::function<void(const std::string&)> say_;
    bool said_waiting_ = false;
    static int busy(void* self, int count);
};

// Whether a filesystem (statfs's f_type) is one where SQLite's WAL cannot share memory between
// sessions (a network or shared filesystem): its name, or nullptr.
const char* network_filesystem(long type);

Ownership ownership(sqlite3* db, std::uint32_t application_id, int version);

// The schema's version in the file (PRAGMA user_version), or -1 where it cannot be read.
int schema_version(sqlite3* db);
// Brings the schema from its version up to `to`, one migration a version, each in a transaction
// of its own that reads the version inside it: a second session migrating at the same moment
// waits for the first and then finds nothing to do. Returns an error text.
std::optional<std::string> migrate(sqlite3* db, int to);

// The current time (UTC) as the record keeps it: "2026-12-24T10:15:00Z".
std::string utc_now();
// Whether `text` is a time as the record keeps it, a real one ("2027-02-30T..." is not); with
// `date_alone`, a date ("2026-12-01") is one too.
bool valid_time(const std::string& text, bool date_alone = false);

}  // namespace records
