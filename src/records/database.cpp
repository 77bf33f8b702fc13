// SPDX-License-Identifier: MIT
#include "records/database.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <thread>
#include <utility>

#include "io/shown_text.h"
#include "records/eeprom_map.h"
#include "records/side_files.h"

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
    // 3: the program's mark; sessions in the order they were recorded here (an imported one
    // takes its place by its own start, after the session recorded here that began last before
    // it, and is marked imported); an old journal known by its identity too, so that it is not
    // read again to be told; the journal view's outside text as printable ASCII beside the raw.
    "ALTER TABLE sessions ADD COLUMN sequence INTEGER;"
    "ALTER TABLE sessions ADD COLUMN imported INTEGER NOT NULL DEFAULT 0;"
    "UPDATE sessions SET imported = 1 WHERE operation = 'journal';"
    "UPDATE sessions SET sequence = rowid WHERE imported = 0;"
    "UPDATE sessions SET sequence = coalesce((SELECT n.sequence FROM sessions n"
    "  WHERE n.imported = 0 AND n.started <= sessions.started"
    "  ORDER BY n.started DESC LIMIT 1), 0) WHERE imported = 1;"
    "CREATE INDEX sessions_in_order ON sessions(sequence, imported, started);"
    "CREATE INDEX sessions_recorded ON sessions(imported, sequence);"
    "ALTER TABLE imports ADD COLUMN device INTEGER;"
    "ALTER TABLE imports ADD COLUMN inode INTEGER;"
    "DROP VIEW journal;"
    "CREATE VIEW journal AS SELECT"
    "  w.time AS time, w.session AS session,"
    "  CASE WHEN s.port GLOB '*[^ -~]*' THEN 'x''' || hex(s.port) || '''' ELSE s.port END"
    "    AS port,"
    "  CASE WHEN s.device GLOB '*[^ -~]*' THEN 'x''' || hex(s.device) || '''' ELSE s.device END"
    "    AS device,"
    "  printf('%02X', w.address) AS address, w.name AS name, printf('%02X', w.value) AS value,"
    "  CASE WHEN w.old IS NULL THEN NULL ELSE printf('%02X', w.old) END AS old,"
    "  s.backup AS backup, s.undoes AS undoes, s.port AS port_raw, s.device AS device_raw"
    "  FROM writes w JOIN sessions s ON s.id = w.session"
    "  ORDER BY s.imported DESC, s.sequence, s.started, s.rowid, w.id;"
    "PRAGMA application_id = 1447319123;",
};
static_assert(std::size(MIGRATIONS) == SCHEMA_VERSION);

// address_name(a): the EEPROM map's name of an address, for the migration that adds names.
void address_name(sqlite3_context* context, int, sqlite3_value** values) {
    const std::string name = eeprom_address_name(sqlite3_value_int(values[0]));
    sqlite3_result_text(context, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
}

std::string kind_refusal(const std::string& shown, const struct stat& st) {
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

// The directory's own path with no link in it, from its descriptor: the one SQLite is given, so
// that its refusal of links (SQLITE_OPEN_NOFOLLOW) refuses only a link the program did not
// follow itself.
std::string directory_path(int fd, const std::string& spelled) {
    char target[PATH_MAX];
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(proc.c_str(), target, sizeof target - 1);
    if (n > 0 && target[0] == '/') return std::string(target, static_cast<std::size_t>(n));
    std::error_code ec;
    const auto canonical = std::filesystem::canonical(spelled, ec);
    return ec ? spelled : canonical.string();
}

bool shared_memory_failure(int extended) {
    switch (extended) {
        case SQLITE_IOERR_SHMOPEN:
        case SQLITE_IOERR_SHMSIZE:
        case SQLITE_IOERR_SHMLOCK:
        case SQLITE_IOERR_SHMMAP:
        case SQLITE_PROTOCOL:
        case SQLITE_CANTOPEN:
        case SQLITE_READONLY_CANTINIT:
        case SQLITE_READONLY_CANTLOCK:
            return true;
        default:
            return (extended & 0xFF) == SQLITE_IOERR;
    }
}

// Runs one statement that gives one text value (a PRAGMA's answer).
std::optional<std::string> single_text(sqlite3* db, const char* sql, int& rc) {
    Statement s(db, sql);
    rc = s.step();
    if (rc != SQLITE_ROW) return std::nullopt;
    return s.text(0);
}

}  // namespace

std::string result_code_name(int code) {
    struct Name {
        int code;
        const char* name;
    };
    static constexpr Name NAMES[] = {
        {SQLITE_ERROR, "SQLITE_ERROR"},
        {SQLITE_BUSY, "SQLITE_BUSY"},
        {SQLITE_LOCKED, "SQLITE_LOCKED"},
        {SQLITE_NOMEM, "SQLITE_NOMEM"},
        {SQLITE_READONLY, "SQLITE_READONLY"},
        {SQLITE_IOERR, "SQLITE_IOERR"},
        {SQLITE_CORRUPT, "SQLITE_CORRUPT"},
        {SQLITE_FULL, "SQLITE_FULL"},
        {SQLITE_CANTOPEN, "SQLITE_CANTOPEN"},
        {SQLITE_PROTOCOL, "SQLITE_PROTOCOL"},
        {SQLITE_CONSTRAINT, "SQLITE_CONSTRAINT"},
        {SQLITE_MISUSE, "SQLITE_MISUSE"},
        {SQLITE_NOTADB, "SQLITE_NOTADB"},
        {SQLITE_RANGE, "SQLITE_RANGE"},
        {SQLITE_IOERR_READ, "SQLITE_IOERR_READ"},
        {SQLITE_IOERR_SHORT_READ, "SQLITE_IOERR_SHORT_READ"},
        {SQLITE_IOERR_WRITE, "SQLITE_IOERR_WRITE"},
        {SQLITE_IOERR_FSYNC, "SQLITE_IOERR_FSYNC"},
        {SQLITE_IOERR_DIR_FSYNC, "SQLITE_IOERR_DIR_FSYNC"},
        {SQLITE_IOERR_TRUNCATE, "SQLITE_IOERR_TRUNCATE"},
        {SQLITE_IOERR_FSTAT, "SQLITE_IOERR_FSTAT"},
        {SQLITE_IOERR_UNLOCK, "SQLITE_IOERR_UNLOCK"},
        {SQLITE_IOERR_RDLOCK, "SQLITE_IOERR_RDLOCK"},
        {SQLITE_IOERR_DELETE, "SQLITE_IOERR_DELETE"},
        {SQLITE_IOERR_LOCK, "SQLITE_IOERR_LOCK"},
        {SQLITE_IOERR_CHECKRESERVEDLOCK, "SQLITE_IOERR_CHECKRESERVEDLOCK"},
        {SQLITE_IOERR_SHMOPEN, "SQLITE_IOERR_SHMOPEN"},
        {SQLITE_IOERR_SHMSIZE, "SQLITE_IOERR_SHMSIZE"},
        {SQLITE_IOERR_SHMLOCK, "SQLITE_IOERR_SHMLOCK"},
        {SQLITE_IOERR_SHMMAP, "SQLITE_IOERR_SHMMAP"},
        {SQLITE_IOERR_SEEK, "SQLITE_IOERR_SEEK"},
        {SQLITE_BUSY_SNAPSHOT, "SQLITE_BUSY_SNAPSHOT"},
        {SQLITE_BUSY_RECOVERY, "SQLITE_BUSY_RECOVERY"},
        {SQLITE_CANTOPEN_SYMLINK, "SQLITE_CANTOPEN_SYMLINK"},
        {SQLITE_CANTOPEN_ISDIR, "SQLITE_CANTOPEN_ISDIR"},
        {SQLITE_CORRUPT_INDEX, "SQLITE_CORRUPT_INDEX"},
        {SQLITE_READONLY_CANTINIT, "SQLITE_READONLY_CANTINIT"},
        {SQLITE_READONLY_CANTLOCK, "SQLITE_READONLY_CANTLOCK"},
        {SQLITE_READONLY_DIRECTORY, "SQLITE_READONLY_DIRECTORY"},
        {SQLITE_CONSTRAINT_PRIMARYKEY, "SQLITE_CONSTRAINT_PRIMARYKEY"},
        {SQLITE_CONSTRAINT_UNIQUE, "SQLITE_CONSTRAINT_UNIQUE"},
        {SQLITE_CONSTRAINT_CHECK, "SQLITE_CONSTRAINT_CHECK"},
        {SQLITE_CONSTRAINT_NOTNULL, "SQLITE_CONSTRAINT_NOTNULL"},
    };
    for (const Name& n : NAMES)
        if (n.code == code) return n.name;
    return "SQLite code " + std::to_string(code);
}

const char* network_filesystem(long type) {
    struct Kind {
        unsigned long magic;
        const char* name;
    };
    static constexpr Kind KINDS[] = {
        {NFS_SUPER_MAGIC, "NFS"},   {SMB_SUPER_MAGIC, "SMB"}, {0xFF534D42, "CIFS"},
        {0xFE534D42, "SMB2"},       {V9FS_MAGIC, "9p"},       {0x65735546, "FUSE"},
        {CEPH_SUPER_MAGIC, "Ceph"}, {AFS_SUPER_MAGIC, "AFS"}, {CODA_SUPER_MAGIC, "Coda"},
        {0x6B414653, "AFS"},        {0x47504653, "GPFS"},     {0x0BD00BD0, "Lustre"},
        {0x013111A8, "IBRIX"},      {0x517B, "SMB"},          {0x564C, "NCP"},
    };
    for (const Kind& k : KINDS)
        if (static_cast<unsigned long>(type) == k.magic) return k.name;
    return nullptr;
}

Statement::Statement(sqlite3* db, const char* sql) {
    const int rc = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
    if (rc != SQLITE_OK || stmt_ == nullptr) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        failed_ = rc != SQLITE_OK ? rc : SQLITE_MISUSE;
    }
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int i, const std::string& text) {
    if (stmt_ != nullptr)
        bound(sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()),
                                SQLITE_TRANSIENT));
    return *this;
}

Statement& Statement::bind(int i, std::int64_t value) {
    if (stmt_ != nullptr) bound(sqlite3_bind_int64(stmt_, i, value));
    return *this;
}

Statement& Statement::bind(int i, std::optional<int> value) {
    if (stmt_ != nullptr)
        bound(value ? sqlite3_bind_int(stmt_, i, *value) : sqlite3_bind_null(stmt_, i));
    return *this;
}

Statement& Statement::bind_text_or_null(int i, const std::string& text) {
    if (text.empty()) return bind(i, std::optional<int>());
    return bind(i, text);
}

int Statement::step() {
    if (stmt_ == nullptr) return failed_ != SQLITE_OK ? failed_ : SQLITE_MISUSE;
    if (failed_ != SQLITE_OK) return failed_;
    return sqlite3_step(stmt_);
}

void Statement::reset() {
    if (stmt_ == nullptr) return;
    // The last step's failure was said by step(); reset's copy of it is not a new one.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    failed_ = SQLITE_OK;
}

std::string Statement::text(int column) const {
    if (stmt_ == nullptr) return {};
    const auto* p = sqlite3_column_text(stmt_, column);
    return p == nullptr
               ? std::string()
               : std::string(reinterpret_cast<const char*>(p),
                             static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::int64_t Statement::integer(int column) const {
    return stmt_ == nullptr ? 0 : sqlite3_column_int64(stmt_, column);
}

std::optional<int> Statement::optional_integer(int column) const {
    if (stmt_ == nullptr || sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_int(stmt_, column);
}

int schema_version(sqlite3* db) {
    Statement s(db, "PRAGMA user_version");
    return s.step() == SQLITE_ROW ? static_cast<int>(s.integer(0)) : -1;
}

Ownership ownership(sqlite3* db, std::uint32_t application_id, int version) {
    if (application_id == APPLICATION_ID) return Ownership::Ours;
    if (application_id != 0) return Ownership::Foreign;
    // The schema as rows, internal tables left out.
    auto schema = [](sqlite3* d, std::string& out) {
        Statement s(d,
                    "SELECT type, name, tbl_name, coalesce(sql, '') FROM sqlite_schema "
                    "WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY type, name");
        int rc;
        while ((rc = s.step()) == SQLITE_ROW)
            for (int c = 0; c < 4; ++c) out += s.text(c) + '\x1f';
        return rc == SQLITE_DONE;
    };
    std::string found;
    if (!schema(db, found)) return Ownership::Unreadable;
    if (version == 0 && found.empty()) return Ownership::New;
    if (version < 1 || version >= SCHEMA_VERSION) return Ownership::Foreign;
    // An earlier version's record has exactly the schema its migrations made.
    sqlite3* made = nullptr;
    if (sqlite3_open_v2(":memory:", &made, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(made);
        return Ownership::Foreign;
    }
    sqlite3_create_function(made, "address_name", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                            &address_name, nullptr, nullptr);
    std::string expected;
    const bool built = !migrate(made, version) && schema(made, expected);
    sqlite3_close(made);
    return built && expected == found ? Ownership::Earlier : Ownership::Foreign;
}

std::optional<std::string> migrate(sqlite3* db, int to) {
    for (;;) {
        auto failed = [&](const std::string& what) -> std::optional<std::string> {
            std::string e = what + ": " + sqlite3_errmsg(db) + " (" +
                            result_code_name(sqlite3_extended_errcode(db)) + ")";
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            return e;
        };
        if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            return failed("the schema's update could not begin");
        const int v = schema_version(db);
        if (v < 0) return failed("the schema's version could not be read");
        if (v >= to) {
            if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
                return failed("the schema's update could not end");
            return std::nullopt;
        }
        const std::string sql = std::string(MIGRATIONS[v]) +
                                "PRAGMA user_version = " + std::to_string(v + 1) + ";COMMIT;";
        char* message = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            std::string e = "the schema's update to version " + std::to_string(v + 1) +
                            " failed: " + (message != nullptr ? message : sqlite3_errmsg(db)) +
                            " (" + result_code_name(sqlite3_extended_errcode(db)) + ")";
            sqlite3_free(message);
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            return e;
        }
    }
}

std::string utc_now() {
    char text[32];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

bool valid_time(const std::string& text, bool date_alone) {
    // YYYY-MM-DD, then THH:MM:SSZ; every field in its range, the day in its month.
    const bool date_only = date_alone && text.size() == 10;
    if (!date_only && text.size() != 20) return false;
    const char* shape = "dddd-dd-ddTdd:dd:ddZ";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (shape[i] == 'd' ? !(c >= '0' && c <= '9') : c != shape[i]) return false;
    }
    auto field = [&](std::size_t at, std::size_t n) { return std::stoi(text.substr(at, n)); };
    const int year = field(0, 4), month = field(5, 2), day = field(8, 2);
    if (year < 1970 || month < 1 || month > 12 || day < 1) return false;
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > DAYS[month - 1] + (month == 2 && leap ? 1 : 0)) return false;
    if (date_only) return true;
    // A leap second (:60) is a time too.
    return field(11, 2) <= 23 && field(14, 2) <= 59 && field(17, 2) <= 60;
}

int Database::busy(void* self, int count) {
    // Another session commits: its commit is one fsync, so a wait of seconds is a stuck one.
    auto* d = static_cast<Database*>(self);
    constexpr int STEP_MS = 10, SAY_AFTER = 1000 / STEP_MS, GIVE_UP_AFTER = 10000 / STEP_MS;
    if (count >= GIVE_UP_AFTER) return 0;
    if (count == SAY_AFTER && !d->said_waiting_ && d->say_) {
        d->said_waiting_ = true;
        d->say_("the service record " + io::shown_path(d->path_) +
                " is in use by another session; waiting for it (at most 10 s)");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(STEP_MS));
    return 1;
}

std::optional<std::string> Database::choose_journal(long filesystem, bool wal_in_file,
                                                    bool shared_memory_failed) {
    const std::string shown = "the service record " + io::shown_path(path_);
    std::string why;
    if (shared_memory_failed) {
        why = "the shared memory of its write-ahead log could not be had";
    } else if (const char* name = network_filesystem(filesystem)) {
        why = std::string("it is on a ") + name +
              " filesystem, which does not give SQLite's write-ahead log the shared memory it "
              "needs";
    } else {
        int rc = SQLITE_OK;
        // Another session switching it at this moment holds it: waited for as for a commit.
        std::optional<std::string> mode;
        for (int tries = 0; tries < 1000; ++tries) {
            mode = single_text(db_, "PRAGMA journal_mode = WAL", rc);
            if (mode || ((rc & 0xFF) != SQLITE_BUSY && (rc & 0xFF) != SQLITE_LOCKED)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The first read maps the log's shared memory: where that fails, so would every
        // session's first write.
        int probe = SQLITE_OK;
        if (mode && *mode == "wal") single_text(db_, "SELECT count(*) FROM sqlite_schema", probe);
        if (mode && *mode == "wal" && probe == SQLITE_ROW) {
            journal_ = Journal::Wal;
            return exec("PRAGMA synchronous = FULL");
        }
        const int code = sqlite3_extended_errcode(db_);
        if (mode && *mode == "wal" && !shared_memory_failure(code))
            return error_text("the record could not be read");
        why = "SQLite's write-ahead log could not be used here (" +
              std::string(mode ? sqlite3_errmsg(db_) : "the journal mode was refused") + ", " +
              result_code_name(code) + ")";
        wal_in_file = true;
        if (auto e = connect(SQLITE_OPEN_READWRITE))
            return "the service record " + io::shown_path(path_) + ": " + *e;
    }
    // A log whose shared memory cannot be had is left in exclusive locking, which keeps its index
    // in this process's memory; then the record takes a rollback journal for good.
    if (wal_in_file) {
        if (auto e = exec("PRAGMA locking_mode = EXCLUSIVE")) return e;
    }
    int rc = SQLITE_OK;
    const auto mode = single_text(db_, "PRAGMA journal_mode = DELETE", rc);
    if (!mode || *mode != "delete") return error_text("its rollback journal could not be set");
    if (wal_in_file) {
        if (auto e = exec("PRAGMA locking_mode = NORMAL; SELECT count(*) FROM sqlite_schema;"))
            return e;
    }
    journal_ = Journal::Rollback;
    if (say_) say_(shown + " keeps a rollback journal, not a write-ahead log: " + why);
    return exec("PRAGMA synchronous = FULL");
}

namespace {

// The record's directory, opened once: this user's, private, not a link itself (its parents may
// be: a home reached through a link is an ordinary home). Made 0700 where it was open to others.
std::optional<std::string> open_directory(const std::string& spelled, Database::Access access,
                                          const std::function<void(const std::string&)>& say,
                                          io::Descriptor& dir) {
    const std::string shown = "the service record's directory " + io::shown_path(spelled);
    dir.reset(::open(spelled.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) {
        if (errno == ENOENT && access == Database::Access::Read) return std::string();
        struct stat st {};
        if (::lstat(spelled.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            return shown + " is a symbolic link; it is left as it is";
        return "cannot open " + shown + ": " + std::strerror(errno);
    }
    struct stat st {};
    if (::fstat(dir.get(), &st) != 0)
        return "cannot look at " + shown + ": " + std::strerror(errno);
    if (st.st_uid != ::geteuid()) return shown + " belongs to another user; it is left as it is";
    if ((st.st_mode & 077) != 0 && access == Database::Access::Write) {
        // The program's own directory: others must not replace the record or the files beside it.
        if (::fchmod(dir.get(), 0700) != 0)
            return shown +
                   " is open to other users and could not be made 0700: " + std::strerror(errno);
        if (say) say(shown + " was open to other users; it is made 0700, this user's alone");
    }
    return std::nullopt;
}

// The record's file by its name in that directory, never through a link; made (empty, 0600)
// where it is missing and the record is to be written; another session that made it a moment
// earlier wins, and its file is opened as it is. Its identity and its header's first bytes.
std::optional<std::string> open_file(int dir, const std::string& name, const std::string& shown,
                                     Database::Access access, struct stat& st,
                                     unsigned char (&first)[100], DatabaseHeader& header) {
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    io::Descriptor file(::openat(dir, name.c_str(), flags));
    if (!file && errno == ENOENT) {
        if (access == Database::Access::Read) return std::string();
        io::Descriptor made(::openat(dir, name.c_str(),
                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!made && errno != EEXIST) return "cannot create " + shown + ": " + std::strerror(errno);
        if (made && ::fchmod(made.get(), 0600) != 0)
            return "cannot create " + shown + ": " + std::strerror(errno);
        file.reset(::openat(dir, name.c_str(), flags));
    }
    if (!file) {
        if (errno == ELOOP && ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode))
            return shown + " is a symbolic link; it is left as it is";
        return "cannot open " + shown + ": " + std::strerror(errno);
    }
    if (::fstat(file.get(), &st) != 0)
        return "cannot look at " + shown + ": " + std::strerror(errno);
    if (std::string refusal = kind_refusal(shown, st); !refusal.empty()) return refusal;
    const ssize_t n = io::read_whole_at(file.get(), first, sizeof first, 0);
    header = read_header(first, n > 0 ? static_cast<std::size_t>(n) : 0);
    if (n > 0 && !header.present) return shown + " is not an SQLite database; it is left as it is";
    // The descriptor is closed here, before SQLite opens the file: one of the same file closed
    // in this process later would drop SQLite's POSIX locks on it.
    return std::nullopt;
}

// What SQLite keeps beside the record is its own, or the record is not opened: a regular file
// of this user's with one name, and a log that would not make the record another database.
std::optional<std::string> check_beside(int dir, const std::string& name,
                                        const std::string& real_dir, const DatabaseHeader& header,
                                        bool& left_behind) {
    left_behind = false;
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const std::string side = name + suffix;
        const std::string shown =
            "the file " + io::shown_path(real_dir + "/" + side) + " beside the service record";
        struct stat s {};
        if (::fstatat(dir, side.c_str(), &s, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (std::string refusal = kind_refusal(shown, s); !refusal.empty())
            return refusal + "; the record is not opened";
        // A log or a journal with something in it: a session ended in the middle, or one runs.
        if (std::string(suffix) != "-shm" && s.st_size > 0) left_behind = true;
        if (std::string(suffix) != "-wal" || s.st_size == 0) continue;
        io::Descriptor wal(::openat(dir, side.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        std::string read_error;
        const std::string why = wal ? foreign_log(wal.get(), header, read_error)
                                    : std::string("it cannot be opened: ") + std::strerror(errno);
        if (!why.empty())
            return shown + " is not the record's own log: " + why +
                   (read_error.empty() ? "" : " (" + read_error + ")") +
                   "; both are left as they are";
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> Database::identify(Access access, bool wal_in_file, bool left_behind,
                                              Ownership& own, int& version,
                                              bool& shared_memory_failed) {
    const std::string shown = "the service record " + io::shown_path(path_);
    // The mark, version and schema read in one snapshot: another session may be making the
    // record at this moment, one version a transaction.
    if (auto e = exec("BEGIN")) return e;
    version = schema_version(db_);
    if (version < 0 && wal_in_file && shared_memory_failure(sqlite3_extended_errcode(db_))) {
        // The log's shared memory cannot be had here: read again in exclusive locking.
        shared_memory_failed = true;
        if (auto e = connect(SQLITE_OPEN_READWRITE)) return "cannot open " + shown + ": " + *e;
        if (auto e = exec("PRAGMA locking_mode = EXCLUSIVE; BEGIN")) return e;
        version = schema_version(db_);
    }
    struct Rollback {
        sqlite3* db;
        ~Rollback() {
            if (sqlite3_get_autocommit(db) == 0)
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    } end_of_snapshot{db_};
    // The first read tells SQLite from anything else.
    if (version < 0) {
        const int code = sqlite3_errcode(db_);
        return shown +
               (code == SQLITE_NOTADB ? " is not an SQLite database"
                                      : std::string(": ") + sqlite3_errmsg(db_) + " (" +
                                            result_code_name(sqlite3_extended_errcode(db_)) + ")") +
               "; it is left as it is";
    }
    Statement mark(db_, "PRAGMA application_id");
    if (mark.step() != SQLITE_ROW) return error_text("its application_id could not be read");
    const std::int64_t application_id = mark.integer(0);
    own = ownership(db_, static_cast<std::uint32_t>(application_id), version);
    if (own == Ownership::Unreadable) return error_text("its schema could not be read");
    if (own == Ownership::Foreign)
        return shown + " is an SQLite database of another program (application_id " +
               std::to_string(application_id) + ", user_version " + std::to_string(version) +
               "), not a service record; it is left as it is";
    if (own == Ownership::New && access == Access::Read) return std::nullopt;
    if (version > SCHEMA_VERSION)
        return shown + " has schema " + std::to_string(version) + ", newer than this program's (" +
               std::to_string(SCHEMA_VERSION) +
               "); it is left as it is: use the newer vudovo-service";
    // After a session that may have ended in the middle (its log or journal left, or no end
    // recorded for the last session), every index is checked against its table too: what
    // quick_check cannot see.
    bool suspect = left_behind;
    if (!suspect && own != Ownership::New) {
        Statement last(db_, "SELECT ended IS NULL FROM sessions ORDER BY rowid DESC LIMIT 1");
        const int rc = last.step();
        // A page that cannot be read as a page is for the whole check to name.
        if (rc != SQLITE_ROW && rc != SQLITE_DONE && (rc & 0xFF) != SQLITE_CORRUPT)
            return error_text("its last session could not be read");
        suspect = rc != SQLITE_DONE && (rc != SQLITE_ROW || last.integer(0) != 0);
    }
    Statement check(db_, suspect ? "PRAGMA integrity_check" : "PRAGMA quick_check");
    if (check.step() != SQLITE_ROW)
        return error_text("it could not be read") + "; it is left as it is";
    const std::string found = check.text(0);
    // A page the disk would not give is a failed read, not damage.
    if (const auto at = found.find("error code="); at != std::string::npos) {
        const int code = std::atoi(found.c_str() + at + 11);
        return shown + " could not be read: " + sqlite3_errstr(code) + " (" +
               result_code_name(code) + "); it is left as it is";
    }
    if (found != "ok")
        return shown + " is damaged (" + io::shown_text(found) + "); it is left as it is";
    return std::nullopt;
}

std::unique_ptr<Database> Database::open(const std::string& path, Access access, std::string& error,
                                         std::function<void(const std::string&)> say) {
    error.clear();
    const std::string shown = "the service record " + io::shown_path(path);
    const std::filesystem::path spelled(path);
    const std::string name = spelled.filename().string();
    const std::string dir_spelled =
        spelled.has_parent_path() ? spelled.parent_path().string() : std::string(".");
    // Each step gives an error, an empty one for a record that is not there to be read, or none.
    auto failed = [&](std::optional<std::string> e) {
        if (e) error = std::move(*e);
        return e.has_value();
    };
    io::Descriptor dir;
    if (failed(open_directory(dir_spelled, access, say, dir))) return nullptr;
    const std::string real_dir = directory_path(dir.get(), dir_spelled);
    struct stat st {};
    unsigned char first[100] = {};
    DatabaseHeader header;
    if (failed(open_file(dir.get(), name, shown, access, st, first, header))) return nullptr;
    bool left_behind = false;
    if (failed(check_beside(dir.get(), name, real_dir, header, left_behind))) return nullptr;

    // SQLite opens the same file by the directory's own path, with no link to follow.
    const std::string real_path = real_dir + "/" + name;
    std::unique_ptr<Database> d(new Database(path, real_path));
    d->say_ = std::move(say);
    d->directory_ = std::move(dir);
    std::optional<std::string> unopened = d->connect(SQLITE_OPEN_READWRITE);
    // A record this user may only read is still read.
    if (unopened && access == Access::Read) unopened = d->connect(SQLITE_OPEN_READONLY);
    if (unopened) {
        error = "cannot open " + shown + ": " + *unopened;
        return nullptr;
    }
    struct stat opened {};
    if (::stat(real_path.c_str(), &opened) != 0 || opened.st_dev != st.st_dev ||
        opened.st_ino != st.st_ino) {
        error = shown + " was replaced while it was opened; it is left as it is";
        return nullptr;
    }
    if (access == Access::Write && sqlite3_db_readonly(d->db_, "main") == 1) {
        error = shown + " is read-only; nothing can be recorded";
        return nullptr;
    }
    // A record in WAL on a filesystem without shared memory is read in exclusive locking, which
    // keeps the log's index in this process; nothing is changed before the file is known ours.
    const bool wal_in_file = header.present && first[18] == 2 && first[19] == 2;
    struct statfs fs {};
    const long filesystem =
        ::fstatfs(d->directory_.get(), &fs) == 0 ? static_cast<long>(fs.f_type) : 0;
    if (wal_in_file && network_filesystem(filesystem) != nullptr &&
        failed(d->exec("PRAGMA locking_mode = EXCLUSIVE")))
        return nullptr;
    Ownership own = Ownership::New;
    int version = 0;
    bool shared_memory_failed = false;
    if (failed(d->identify(access, wal_in_file, left_behind, own, version, shared_memory_failed)))
        return nullptr;
    if (own == Ownership::New && access == Access::Read) return nullptr;  // nothing recorded yet
    if (access == Access::Read) {
        if (version < SCHEMA_VERSION) {
            error = shown + " has schema " + std::to_string(version) +
                    ", older than this program's (" + std::to_string(SCHEMA_VERSION) +
                    "); reading leaves it as it is: run a session (vudovo-service identify) to "
                    "bring it up";
            return nullptr;
        }
        return d;
    }
    if (failed(d->choose_journal(filesystem, wal_in_file, shared_memory_failed))) return nullptr;
    if (auto e = migrate(d->db_, SCHEMA_VERSION)) {
        error = shown + ": " + *e;
        return nullptr;
    }
    return d;
}

Database::~Database() {
    sqlite3_close_v2(db_);
}

std::optional<std::string> Database::connect(int flags) {
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = nullptr;
    const int rc = sqlite3_open_v2(real_path_.c_str(), &db_, flags | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc != SQLITE_OK) {
        std::string e = db_ != nullptr ? std::string(sqlite3_errmsg(db_)) + " (" +
                                             result_code_name(sqlite3_extended_errcode(db_)) + ")"
                                       : std::string("no memory");
        sqlite3_close_v2(db_);
        db_ = nullptr;
        return e;
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_handler(db_, &Database::busy, this);
    if (sqlite3_create_function(db_, "address_name", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                &address_name, nullptr, nullptr) != SQLITE_OK)
        return std::string("the record's functions could not be set: ") + sqlite3_errmsg(db_);
    return std::nullopt;
}

std::optional<std::string> Database::exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return std::nullopt;
    std::string e = "the service record " + io::shown_path(path_) + ": " +
                    (message != nullptr ? message : sqlite3_errmsg(db_)) + " (" +
                    result_code_name(sqlite3_extended_errcode(db_)) + ")";
    sqlite3_free(message);
    return e;
}

std::string Database::error_text(const std::string& what) const {
    return "the service record " + io::shown_path(path_) + ": " + what + ": " +
           sqlite3_errmsg(db_) + " (" + result_code_name(sqlite3_extended_errcode(db_)) + ")";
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
