// SPDX-License-Identifier: MIT
#include "records/import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "io/descriptor.h"
#include "io/shown_text.h"
#include "records/eeprom_map.h"
#include "records/journal_text.h"

namespace records {

std::uint64_t fnv1a(std::string_view bytes, std::uint64_t hash) {
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

namespace {

struct Importer {
    // `grown`: the journal was imported before and has lines since; the sessions that import
    // made take their new lines.
    Importer(Database& d, ImportResult& r, bool grown) : db(d), result(r), continuing(grown) {
        result.grown = grown;
    }
    Database& db;
    ImportResult& result;
    bool continuing;
    Statement find{db.handle(), "SELECT port, imported FROM sessions WHERE id = ?"};
    // Its place in the record: after the session recorded here that began last before it, never
    // after one recorded here since.
    Statement session{db.handle(),
                      "INSERT INTO sessions(id, started, ended, port, device, backup, undoes, "
                      "operation, imported, sequence) VALUES (?, ?, ?, ?, ?, ?, ?, 'journal', 1, "
                      "coalesce((SELECT n.sequence FROM sessions n WHERE n.imported = 0 AND "
                      "n.started <= ?2 ORDER BY n.started DESC LIMIT 1), 0))"};
    Statement ended{db.handle(), "UPDATE sessions SET ended = ?, device = ? WHERE id = ?"};
    Statement duplicate{db.handle(), "UPDATE sessions SET duplicate = 1 WHERE id = ?"};
    Statement write{db.handle(),
                    "INSERT INTO writes(session, time, address, value, old, name) "
                    "VALUES (?, ?, ?, ?, ?, ?)"};
    std::set<std::string> made, known;

    std::optional<std::string> line(const std::string& text) {
        if (text.empty()) return std::nullopt;
        const auto e =
            text.size() > JournalSessions::MAX_LINE ? std::nullopt : parse_journal_line(text);
        // A time that is no time would put the session anywhere in the record's order.
        if (!e || !valid_time(e->time)) {
            ++result.skipped;
            return std::nullopt;
        }
        if (known.count(e->session) != 0) {
            ++result.known;
            return std::nullopt;
        }
        if (made.count(e->session) == 0) {
            find.reset();
            find.bind(1, e->session);
            const int rc = find.step();
            if (rc == SQLITE_ROW && continuing && find.integer(1) != 0) {
                // A session of the journal's earlier lines: its new lines are its own.
                made.insert(e->session);
            } else if (rc == SQLITE_ROW) {  // taken by an earlier import, or recorded here
                known.insert(e->session);
                ++result.known;
                return std::nullopt;
            } else if (rc != SQLITE_DONE) {
                return db.error_text("a session of the journal");
            }
        }
        if (made.count(e->session) == 0) {
            session.reset();
            session.bind(1, e->session).bind(2, e->time).bind(3, e->time).bind(4, e->port);
            session.bind(5, e->device);
            if (e->backup.empty())
                session.bind(6, std::optional<int>());
            else
                session.bind(6, e->backup);
            if (e->undoes.empty())
                session.bind(7, std::optional<int>());
            else
                session.bind(7, e->undoes);
            if (session.step() != SQLITE_DONE) return db.error_text("a session of the journal");
            made.insert(e->session);
            ++result.sessions;
        } else {
            find.reset();
            find.bind(1, e->session);
            if (find.step() == SQLITE_ROW && find.text(0) != e->port) {
                // One id, two ports: two sessions run together, or a forged line.
                duplicate.reset();
                duplicate.bind(1, e->session);
                if (duplicate.step() != SQLITE_DONE) return db.error_text("a session");
            }
            ended.reset();
            ended.bind(1, e->time).bind(2, e->device).bind(3, e->session);
            if (ended.step() != SQLITE_DONE) return db.error_text("a session of the journal");
        }
        write.reset();
        write.bind(1, e->session).bind(2, e->time).bind(3, std::int64_t{e->address});
        write.bind(4, std::int64_t{e->value}).bind(5, e->old);
        write.bind(6, eeprom_address_name(e->address));
        if (write.step() != SQLITE_DONE) return db.error_text("a write of the journal");
        ++result.writes;
        return std::nullopt;
    }
};

}  // namespace

namespace {

// The hash of the first `size` bytes, or nothing where they cannot be read.
std::optional<std::string> hash_of(int fd, std::int64_t size, std::vector<char>& buffer) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (std::int64_t at = 0; at < size;) {
        const auto n = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()), size - at));
        if (io::read_whole_at(fd, buffer.data(), n, at) != static_cast<ssize_t>(n))
            return std::nullopt;
        hash = fnv1a(std::string_view(buffer.data(), n), hash);
        at += static_cast<std::int64_t>(n);
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return std::string(hex);
}

// Where the line that holds byte `at - 1` begins: a journal that grew goes on from there (its
// last line may have been torn when it was first read).
std::int64_t line_start(int fd, std::int64_t at, std::vector<char>& buffer) {
    while (at > 0) {
        const auto n = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()), at));
        if (io::read_whole_at(fd, buffer.data(), n, at - static_cast<std::int64_t>(n)) !=
            static_cast<ssize_t>(n))
            return at;
        for (std::size_t i = n; i > 0; --i)
            if (buffer[i - 1] == '\n')
                return at - static_cast<std::int64_t>(n) + static_cast<std::int64_t>(i);
        at -= static_cast<std::int64_t>(n);
    }
    return 0;
}

}  // namespace

std::optional<std::string> import_journal(Database& db, const std::string& path,
                                          ImportResult& result,
                                          const std::function<bool()>& stopped) {
    result = {};
    const std::string shown = "the old journal " + io::shown_path(path);
    // Never through a link, never waiting: a FIFO or a device in its place is refused at once.
    io::Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT) return std::nullopt;
        return "cannot read " + shown + ": " + std::strerror(errno) + "; it was not imported";
    }
    struct stat st {};
    std::string refusal;
    if (::fstat(fd.get(), &st) != 0)
        refusal = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        refusal = S_ISDIR(st.st_mode) ? "it is a directory" : "it is not a regular file";
    else if (st.st_uid != ::geteuid())
        refusal = "it belongs to another user";
    if (!refusal.empty()) return "cannot read " + shown + ": " + refusal + "; it was not imported";
    const auto size = static_cast<std::int64_t>(st.st_size);
    const auto device = static_cast<std::int64_t>(st.st_dev);
    const auto inode = static_cast<std::int64_t>(st.st_ino);
    std::vector<char> buffer(64 * 1024);

    // Known by its identity and size, the journal is not read again. Looked up inside the
    // import's own transaction: a second session importing at the same moment waits for the
    // first, then finds it done.
    ImportResult counted;
    bool nothing_new = false;
    auto body = [&]() -> std::optional<std::string> {
        std::int64_t from = 0, known_size = -1, row = -1;
        {
            Statement same(db.handle(),
                           "SELECT id, size, hash FROM imports WHERE device = ? AND inode = ? "
                           "ORDER BY id DESC LIMIT 1");
            same.bind(1, device).bind(2, inode);
            const int rc = same.step();
            if (rc == SQLITE_ROW) {
                row = same.integer(0);
                known_size = same.integer(1);
                if (known_size == size) {
                    nothing_new = true;
                    return std::nullopt;
                }
                // Grown: what was taken is still its beginning.
                if (known_size < size) {
                    const auto before = hash_of(fd.get(), known_size, buffer);
                    if (!before) return "cannot read " + shown + ": " + std::strerror(errno);
                    if (*before == same.text(2)) from = line_start(fd.get(), known_size, buffer);
                }
            } else if (rc != SQLITE_DONE) {
                return db.error_text("the imports could not be read");
            }
        }
        const auto hash = hash_of(fd.get(), size, buffer);
        if (!hash) return "cannot read " + shown + ": it changed while it was read";
        if (from == 0) {
            // The same bytes under another name (a copy, a restore from a backup): seen before.
            Statement seen(db.handle(), "SELECT id FROM imports WHERE size = ? AND hash = ?");
            seen.bind(1, size).bind(2, *hash);
            const int rc = seen.step();
            if (rc == SQLITE_ROW) {
                nothing_new = true;
                Statement known(db.handle(),
                                "UPDATE imports SET device = ?, inode = ? WHERE id = ?");
                known.bind(1, device).bind(2, inode).bind(3, seen.integer(0));
                if (known.step() != SQLITE_DONE)
                    return db.error_text("the import could not be recorded");
                return std::nullopt;
            }
            if (rc != SQLITE_DONE) return db.error_text("the imports could not be read");
        }
        Importer importer(db, counted, from > 0);
        std::string line;
        bool too_long = false;
        for (std::int64_t at = from; at < size;) {
            // A stop is taken between two reads: the transaction is rolled back, and the journal
            // is imported whole by a later session.
            if (stopped && stopped()) return std::string("stopped");
            const auto want = static_cast<std::size_t>(
                std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()), size - at));
            const ssize_t n = io::read_whole_at(fd.get(), buffer.data(), want, at);
            if (n <= 0)
                return "cannot read " + shown + ": " +
                       (n < 0 ? std::strerror(errno) : "it was cut short while it was read");
            at += n;
            const char* p = buffer.data();
            const char* end = p + n;
            while (p < end) {
                const char* nl = static_cast<const char*>(std::memchr(p, '\n', end - p));
                const char* stop = nl != nullptr ? nl : end;
                if (!too_long) {
                    line.append(p, stop);
                    if (line.size() > JournalSessions::MAX_LINE + 1) {
                        too_long = true;
                        line.clear();
                    }
                }
                if (nl == nullptr) break;
                // A journal copied through a system that ends lines with CR LF.
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (too_long)
                    ++counted.skipped;
                else if (auto e = importer.line(line))
                    return e;
                line.clear();
                too_long = false;
                p = nl + 1;
            }
        }
        // No newline after the last line: torn by a kill while it was written.
        if (!line.empty() || too_long) ++counted.skipped;
        Statement done(db.handle(),
                       row >= 0 && from > 0
                           ? "UPDATE imports SET path = ?, size = ?, hash = ?, time = ?, "
                             "lines = lines + ?, skipped = ?, device = ?, inode = ? WHERE id = ?"
                           : "INSERT INTO imports(path, size, hash, time, lines, skipped, device, "
                             "inode) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        done.bind(1, path).bind(2, size).bind(3, *hash).bind(4, utc_now());
        done.bind(5, std::int64_t{counted.writes}).bind(6, std::int64_t{counted.skipped});
        done.bind(7, device).bind(8, inode);
        if (row >= 0 && from > 0) done.bind(9, row);
        if (done.step() != SQLITE_DONE) return db.error_text("the import could not be recorded");
        return std::nullopt;
    };
    std::optional<std::string> e = db.transaction(body);
    if (e && *e == "stopped")
        return "the import of " + shown +
               " was stopped; nothing of it was taken, and the next "
               "session imports it";
    if (e) return *e + "; " + shown + " was not imported";
    if (nothing_new) return std::nullopt;
    result = counted;
    result.imported = true;
    return std::nullopt;
}

std::string import_notice(const std::string& journal, const ImportResult& r) {
    std::string text = "the old journal " + io::shown_path(journal) +
                       " was imported into the service record: " + std::to_string(r.writes) +
                       " write" + (r.writes == 1 ? "" : "s") + " of " + std::to_string(r.sessions) +
                       " session" + (r.sessions == 1 ? "" : "s");
    if (r.skipped > 0)
        text += "; " + std::to_string(r.skipped) + " line" + (r.skipped == 1 ? "" : "s") +
                " could not be read and " + (r.skipped == 1 ? "was" : "were") + " left out";
    return text + " (the file is left as it is)";
}

std::unique_ptr<Database> open_for_reading(const std::string& record, const std::string& journal,
                                           std::string& error, std::string& notice) {
    notice.clear();
    auto db = Database::open(record, Database::Access::Read, error);
    if (db || !error.empty()) return db;
    struct stat st {};
    if (::lstat(journal.c_str(), &st) != 0) return nullptr;  // nothing recorded yet
    db = Database::open(record, Database::Access::Write, error);
    if (!db) return nullptr;
    ImportResult imported;
    if (auto e = import_journal(*db, journal, imported)) {
        notice = *e;
    } else if (imported.imported) {
        notice = import_notice(journal, imported);
    }
    return db;
}

}  // namespace records
