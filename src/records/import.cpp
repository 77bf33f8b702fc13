// SPDX-License-Identifier: MIT
#include "records/import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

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
    Importer(Database& d, ImportResult& r) : db(d), result(r) {}
    Database& db;
    ImportResult& result;
    Statement find{db.handle(), "SELECT port FROM sessions WHERE id = ?"};
    Statement session{db.handle(),
                      "INSERT INTO sessions(id, started, ended, port, device, backup, undoes, "
                      "operation) VALUES (?, ?, ?, ?, ?, ?, ?, 'journal')"};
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
        if (!e) {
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
            if (find.step() == SQLITE_ROW) {  // taken by an earlier import of this journal
                known.insert(e->session);
                ++result.known;
                return std::nullopt;
            }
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

std::optional<std::string> import_journal(Database& db, const std::string& path,
                                          ImportResult& result) {
    result = {};
    const std::string shown = "the old journal " + io::shown_path(path);
    // Never through a link, never waiting: a FIFO or a device in its place is refused at once.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        return "cannot read " + shown + ": " + std::strerror(errno) + "; it was not imported";
    }
    struct stat st {};
    std::string refusal;
    if (::fstat(fd, &st) != 0)
        refusal = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        refusal = S_ISDIR(st.st_mode) ? "it is a directory" : "it is not a regular file";
    else if (st.st_uid != ::geteuid())
        refusal = "it belongs to another user";
    if (!refusal.empty()) {
        ::close(fd);
        return "cannot read " + shown + ": " + refusal + "; it was not imported";
    }
    // Its bytes once for the hash: a journal seen before is not read again.
    std::vector<char> buffer(64 * 1024);
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    const auto size = static_cast<std::int64_t>(st.st_size);
    std::int64_t read_so_far = 0;
    while (read_so_far < size) {
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), read_so_far);
        if (n <= 0) break;
        hash = fnv1a(std::string_view(buffer.data(), static_cast<std::size_t>(n)), hash);
        read_so_far += n;
    }
    if (read_so_far != size) {
        ::close(fd);
        return "cannot read " + shown + ": it changed while it was read; it was not imported";
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    {
        Statement seen(db.handle(), "SELECT 1 FROM imports WHERE size = ? AND hash = ?");
        seen.bind(1, size).bind(2, std::string(hex));
        if (seen.step() == SQLITE_ROW) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ImportResult counted;
    auto body = [&]() -> std::optional<std::string> {
        Importer importer(db, counted);
        std::string line;
        bool too_long = false;
        std::int64_t at = 0;
        while (at < size) {
            const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
            if (n <= 0) return "cannot read " + shown + ": " + std::strerror(errno);
            at += n;
            const char* p = buffer.data();
            const char* end = p + n;
            while (p < end) {
                const char* nl = static_cast<const char*>(std::memchr(p, '\n', end - p));
                const char* stop = nl != nullptr ? nl : end;
                if (!too_long) {
                    line.append(p, stop);
                    if (line.size() > JournalSessions::MAX_LINE) {
                        too_long = true;
                        line.clear();
                    }
                }
                if (nl == nullptr) break;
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
                       "INSERT INTO imports(path, size, hash, time, lines, skipped) "
                       "VALUES (?, ?, ?, ?, ?, ?)");
        done.bind(1, path).bind(2, size).bind(3, std::string(hex)).bind(4, utc_now());
        done.bind(5, std::int64_t{counted.writes}).bind(6, std::int64_t{counted.skipped});
        if (done.step() != SQLITE_DONE) return db.error_text("the import could not be recorded");
        return std::nullopt;
    };
    std::optional<std::string> e = db.transaction(body);
    ::close(fd);
    if (e) return *e + "; " + shown + " was not imported";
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
