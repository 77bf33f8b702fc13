// SPDX-License-Identifier: MIT
#include "records/database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <thread>

#include "io/shown_text.h"
#include "records/eeprom_map.h"

namespace records {

namespace {

// Each version's migration from the one before; [0] makes version 1 from an empty file.
constexpr const char* MIGRATIONS[] = {
    // 1: sessions and their EEPROM writes.
    "CREATE TABLE sessions("
    "  id TEXT PRIMARY KEY,"
    "  started TEXT NOT NULL,"
    "  ended TEXT,"
    "  port TEXT NOT NULL,"
    "  device TEXT NOT NULL DEFAULT '',"
    "  status INTEGER,"
    "  reason TEXT,"
    "  backup TEXT,"
    "  undoes TEXT);"
    "CREATE TABLE writes("
    "  id INTEGER PRIMARY KEY,"
    "  session TEXT NOT NULL REFERENCES sessions(id),"
    "  time TEXT NOT NULL,"
    "  address INTEGER NOT NULL CHECK (address BETWEEN 0 AND 255),"
    "  value INTEGER NOT NULL CHECK (value BETWEEN 0 AND 255),"
    "  old INTEGER CHECK (old BETWEEN 0 AND 255));"
    "CREATE INDEX writes_by_session ON writes(session, id);",
    // 2: what a technician names (the model and serial, the operation, how it ended, the
    // commands, the pages), the imports of old journals, the address names, the journal view.
    "ALTER TABLE sessions ADD COLUMN model TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE sessions ADD COLUMN serial TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE sessions ADD COLUMN operation TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE sessions ADD COLUMN signal INTEGER;"
    "ALTER TABLE sessions ADD COLUMN trace TEXT;"
    "ALTER TABLE sessions ADD COLUMN duplicate INTEGER NOT NULL DEFAULT 0;"
    "CREATE INDEX sessions_by_start ON sessions(started, id);"
    "ALTER TABLE writes ADD COLUMN name TEXT NOT NULL DEFAULT '';"
    "UPDATE writes SET name = address_name(address);"
    "CREATE TABLE actions("
    "  id INTEGER PRIMARY KEY,"
    "  session TEXT NOT NULL REFERENCES sessions(id),"
    "  time TEXT NOT NULL,"
    "  kind TEXT NOT NULL,"
    "  detail TEXT NOT NULL DEFAULT '');"
    "CREATE INDEX actions_by_session ON actions(session, id);"
    "CREATE TABLE pages("
    "  id INTEGER PRIMARY KEY,"
    "  session TEXT NOT NULL REFERENCES sessions(id),"
    "  time TEXT NOT NULL,"
    "  file TEXT NOT NULL);"
    "CREATE INDEX pages_by_session ON pages(session, id);"
    "CREATE TABLE imports("
    "  id INTEGER PRIMARY KEY,"
    "  path TEXT NOT NULL,"
    "  size INTEGER NOT NULL,"
    "  hash TEXT NOT NULL,"
    "  time TEXT NOT NULL,"
    "  lines INTEGER NOT NULL,"
    "  skipped INTEGER NOT NULL,"
    "  UNIQUE (size, hash));"
    // For scripts: a write a row, as the text journal had it.
    "CREATE VIEW journal AS SELECT"
    "  w.time AS time, w.session AS session, s.port AS port, s.device AS device,"
    "  printf('%02X', w.address) AS address, w.name AS name, printf('%02X', w.value) AS value,"
    "  CASE WHEN w.old IS NULL THEN NULL ELSE printf('%02X', w.old) END AS old,"
    "  s.backup AS backup, s.undoes AS undoes"
    "  FROM writes w JOIN sessions s ON s.id = w.session ORDER BY w.id;",
};
static_assert(std::size(MIGRATIONS) == SCHEMA_VERSION);

// address_name(a): the EEPROM map's name of an address, for the migration that adds names.
void address_name(sqlite3_context* context, int, sqlite3_value** values) {
    const std::string name = eeprom_address_name(sqlite3_value_int(values[0]));
    sqlite3_result_text(context, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
}

std::string file_refusal(const std::string& path, const struct stat& st) {
    const std::string shown = "the service record " + io::shown_path(path);
    if (S_ISLNK(st.st_mode)) return shown + " is a symbolic link; it is left as it is";
    if (!S_ISREG(st.st_mode))
        return shown + " is not a regular file (" +
               (S_ISDIR(st.st_mode)    ? "a directory"
                : S_ISFIFO(st.st_mode) ? "a FIFO"
                : S_ISSOCK(st.st_mode) ? "a socket"
                                       : "a device") +
               "); it is left as it is";
    if (st.st_uid != ::geteuid()) return shown + " belongs to another user; it is left as it is";
    if (st.st_nlink != 1)
        return shown +
               " has another name (a hard link): not a file this program made; it is "
               "left as it is";
    return {};
}

}  // namespace

Statement::Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int i, const std::string& text) {
    sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::bind(int i, std::int64_t value) {
    sqlite3_bind_int64(stmt_, i, value);
    return *this;
}

Statement& Statement::bind(int i, std::optional<int> value) {
    if (value)
        sqlite3_bind_int(stmt_, i, *value);
    else
        sqlite3_bind_null(stmt_, i);
    return *this;
}

int Statement::step() {
    return stmt_ == nullptr ? SQLITE_MISUSE : sqlite3_step(stmt_);
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

std::string Statement::text(int column) const {
    const auto* p = sqlite3_column_text(stmt_, column);
    return p == nullptr
               ? std::string()
               : std::string(reinterpret_cast<const char*>(p),
                             static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

std::optional<int> Statement::optional_integer(int column) const {
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_int(stmt_, column);
}

int schema_version(sqlite3* db) {
    Statement s(db, "PRAGMA user_version");
    return s.step() == SQLITE_ROW ? static_cast<int>(s.integer(0)) : -1;
}

std::optional<std::string> migrate(sqlite3* db, int to) {
    for (int v = schema_version(db); v >= 0 && v < to; ++v) {
        const std::string sql = std::string("BEGIN IMMEDIATE;") + MIGRATIONS[v] +
                                "PRAGMA user_version = " + std::to_string(v + 1) + ";COMMIT;";
        char* message = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            std::string e = "the schema's update to version " + std::to_string(v + 1) +
                            " failed: " + (message != nullptr ? message : "unknown");
            sqlite3_free(message);
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            return e;
        }
    }
    return std::nullopt;
}

std::string utc_now() {
    char text[32];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

int Database::busy(void* self, int count) {
    // Another session commits: its commit is one fsync, so a wait of seconds is a stuck one.
    auto* d = static_cast<Database*>(self);
    constexpr int STEP_MS = 10, SAY_AFTER = 1000 / STEP_MS, GIVE_UP_AFTER = 10000 / STEP_MS;
    if (count >= GIVE_UP_AFTER) return 0;
    if (count == SAY_AFTER && !d->said_waiting_ && d->waiting_) {
        d->said_waiting_ = true;
        d->waiting_("the service record " + io::shown_path(d->path_) +
                    " is in use by another session; waiting for it (at most 10 s)");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(STEP_MS));
    return 1;
}

std::unique_ptr<Database> Database::open(const std::string& path, Access access, std::string& error,
                                         std::function<void(const std::string&)> waiting) {
    error.clear();
    const std::string shown = "the service record " + io::shown_path(path);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            error = shown + ": " + std::strerror(errno);
            return nullptr;
        }
        if (access == Access::Read) return nullptr;
        // Made here, this user's alone whatever the umask; SQLite takes an empty file as a new
        // database, and gives its WAL and shared-memory files the same mode.
        const int fd =
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            error = "cannot create " + shown + ": " + std::strerror(errno);
            return nullptr;
        }
        const bool ok = ::fchmod(fd, 0600) == 0;
        ::close(fd);
        if (!ok) {
            error = "cannot create " + shown + ": " + std::strerror(errno);
            return nullptr;
        }
    } else if (std::string refusal = file_refusal(path, st); !refusal.empty()) {
        error = refusal;
        return nullptr;
    }
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc != SQLITE_OK && access == Access::Read) {
        sqlite3_close(db);
        db = nullptr;
        rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW,
                             nullptr);
    }
    if (rc != SQLITE_OK) {
        error = "cannot open " + shown + ": " + (db != nullptr ? sqlite3_errmsg(db) : "no memory");
        sqlite3_close(db);
        return nullptr;
    }
    std::unique_ptr<Database> d(new Database(db, path));
    d->waiting_ = std::move(waiting);
    sqlite3_busy_handler(db, &Database::busy, d.get());
    sqlite3_create_function(db, "address_name", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                            &address_name, nullptr, nullptr);
    const bool read_only = sqlite3_db_readonly(db, "main") == 1;
    if (access == Access::Write && read_only) {
        error = shown + " is read-only; nothing can be recorded";
        return nullptr;
    }
    // The first read tells SQLite from anything else.
    const int version = schema_version(db);
    if (version < 0) {
        const int code = sqlite3_errcode(db);
        error = shown +
                (code == SQLITE_NOTADB ? " is not an SQLite database"
                                       : std::string(": ") + sqlite3_errmsg(db)) +
                "; it is left as it is";
        return nullptr;
    }
    if (version > SCHEMA_VERSION) {
        error = shown + " has schema " + std::to_string(version) + ", newer than this program's (" +
                std::to_string(SCHEMA_VERSION) +
                "); it is left as it is: use the newer vudovo-service";
        return nullptr;
    }
    {
        Statement check(db, "PRAGMA quick_check");
        const int step = check.step();
        if (step != SQLITE_ROW || check.text(0) != "ok") {
            error = shown + " is damaged (" +
                    (step == SQLITE_ROW ? io::shown_text(check.text(0)) : sqlite3_errmsg(db)) +
                    "); it is left as it is";
            return nullptr;
        }
    }
    if (!read_only) {
        // WAL: readers never wait for a writer, and a commit is one sync of the log.
        if (auto e = d->exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;")) {
            error = *e;
            return nullptr;
        }
        if (version < SCHEMA_VERSION) {
            if (auto e = migrate(db, SCHEMA_VERSION)) {
                error = shown + ": " + *e;
                return nullptr;
            }
        }
    } else if (version < SCHEMA_VERSION) {
        error = shown + " has schema " + std::to_string(version) +
                " and is read-only, so it cannot be brought up to this program's";
        return nullptr;
    }
    return d;
}

Database::~Database() {
    sqlite3_close_v2(db_);
}

std::optional<std::string> Database::exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return std::nullopt;
    std::string e = "the service record " + io::shown_path(path_) + ": " +
                    (message != nullptr ? message : sqlite3_errmsg(db_));
    sqlite3_free(message);
    return e;
}

std::string Database::error_text(const std::string& what) const {
    return "the service record " + io::shown_path(path_) + ": " + what + ": " + sqlite3_errmsg(db_);
}

std::optional<std::string> Database::transaction(
    const std::function<std::optional<std::string>()>& body) {
    if (auto e = exec("BEGIN IMMEDIATE")) return e;
    std::optional<std::string> e = body();
    if (!e) e = exec("COMMIT");
    if (e) exec("ROLLBACK");
    return e;
}

}  // namespace records
