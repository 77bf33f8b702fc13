// SPDX-License-Identifier: MIT
#include "records/side_files.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "io/descriptor.h"

namespace records {

namespace {

std::uint32_t big32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

std::uint32_t little32(const unsigned char* p) {
    return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) |
           p[0];
}

// The log's running checksum: pairs of 32-bit words, in the byte order its magic names.
struct Checksum {
    bool big_endian;
    std::uint32_t s1 = 0, s2 = 0;
    void add(const unsigned char* p, std::size_t n) {
        for (std::size_t i = 0; i + 8 <= n; i += 8) {
            const std::uint32_t x0 = big_endian ? big32(p + i) : little32(p + i);
            const std::uint32_t x1 = big_endian ? big32(p + i + 4) : little32(p + i + 4);
            s1 += x0 + s2;
            s2 += x1 + s1;
        }
    }
    bool matches(const unsigned char* p) const { return big32(p) == s1 && big32(p + 4) == s2; }
};

// The whole of `n` bytes at `at`; false at the end of the file, or with `error` on a failure.
bool read_at(int fd, unsigned char* to, std::size_t n, off_t at, std::string& error) {
    const ssize_t got = io::read_whole_at(fd, to, n, at);
    if (got < 0) error = std::strerror(errno);
    return got == static_cast<ssize_t>(n);
}

std::string hex32(std::uint32_t v) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s = "0x";
    for (int shift = 28; shift >= 0; shift -= 4) s += digits[(v >> shift) & 0xF];
    return s;
}

}  // namespace

DatabaseHeader read_header(const unsigned char* b, std::size_t n) {
    DatabaseHeader h;
    if (n < 100 || std::memcmp(b, "SQLite format 3", 16) != 0) return h;
    h.present = true;
    const unsigned size = (unsigned{b[16]} << 8) | b[17];
    h.page_size = size == 1 ? 65536 : size;
    h.user_version = big32(b + 60);
    h.application_id = big32(b + 68);
    return h;
}

std::string foreign_log(int wal, const DatabaseHeader& db, std::string& read_error) {
    read_error.clear();
    constexpr std::size_t HEADER = 32, FRAME_HEADER = 24;
    unsigned char header[HEADER];
    if (!read_at(wal, header, HEADER, 0, read_error)) {
        // Shorter than a header: no frame SQLite would apply.
        return read_error.empty() ? std::string() : "it cannot be read";
    }
    const std::uint32_t magic = big32(header);
    if (magic != 0x377f0682 && magic != 0x377f0683) return "it is not an SQLite write-ahead log";
    const std::uint32_t page_size = big32(header + 8);
    Checksum sum{(magic & 1) != 0};
    sum.add(header, 24);
    if (!sum.matches(header + 24)) return {};  // a header SQLite ignores: the log is empty
    if (page_size < 512 || page_size > 65536 || (page_size & (page_size - 1)) != 0) return {};
    if (db.present && page_size != db.page_size)
        return "its pages are of " + std::to_string(page_size) + " bytes, the record's of " +
               std::to_string(db.page_size) + ": it is another database's log";
    // Walk the frames as SQLite recovers them: each valid while its salts are the header's and
    // its checksum runs on; what counts is up to the last frame that ends a transaction.
    std::vector<unsigned char> frame(FRAME_HEADER + page_size);
    bool page1_pending = false, page1_committed = false;
    std::uint32_t pending_id = 0, pending_version = 0, committed_id = 0, committed_version = 0;
    for (off_t at = HEADER;; at += static_cast<off_t>(frame.size())) {
        if (!read_at(wal, frame.data(), frame.size(), at, read_error)) {
            if (!read_error.empty()) return "it cannot be read";
            break;
        }
        const std::uint32_t page = big32(frame.data());
        if (page == 0 || std::memcmp(frame.data() + 8, header + 16, 8) != 0) break;
        Checksum next = sum;
        next.add(frame.data(), 8);
        next.add(frame.data() + FRAME_HEADER, page_size);
        if (!next.matches(frame.data() + 16)) break;
        sum = next;
        if (page == 1) {
            const unsigned char* p = frame.data() + FRAME_HEADER;
            page1_pending = std::memcmp(p, "SQLite format 3", 16) == 0;
            pending_version = big32(p + 60);
            pending_id = big32(p + 68);
            if (!page1_pending) return "the page 1 it holds is no database's header";
        }
        if (big32(frame.data() + 4) != 0 && page1_pending) {  // a commit
            page1_committed = true;
            committed_id = pending_id;
            committed_version = pending_version;
        }
    }
    if (!page1_committed || committed_id == APPLICATION_ID) return {};
    // A record before it carried the mark: an earlier version's, whose log says its file's
    // version or a later one, or one being made by another session at this moment, whose file
    // is still empty (its migrations commit a version at a time, the mark with the last).
    if (committed_id == 0 && committed_version >= 1 && committed_version <= 2 &&
        (!db.present || (db.application_id == 0 && db.user_version <= committed_version)))
        return {};
    return "it would make the record another database (application_id " + hex32(committed_id) +
           ", user_version " + std::to_string(committed_version) + ")";
}

}  // namespace records
