// SPDX-License-Identifier: MIT
// The files SQLite keeps beside a database (its write-ahead log, shared memory, rollback
// journal), looked at before SQLite may apply them: a log that another database wrote would be
// copied into the record on open, so it is refused and left as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace records {

// This program's mark in a database's header (PRAGMA application_id): "VDVS".
constexpr std::uint32_t APPLICATION_ID = 0x56445653;

// What page 1's header says of a database.
struct DatabaseHeader {
    bool present = false;  // 100 bytes that begin "SQLite format 3"
    unsigned page_size = 0;
    std::uint32_t user_version = 0;
    std::uint32_t application_id = 0;
};
DatabaseHeader read_header(const unsigned char* bytes, std::size_t size);

// Why the write-ahead log read through `wal` is not the log of the database whose header is
// `db`, or empty: its pages are of another size, or the page 1 it would commit carries another
// database's application_id or schema version. A log with no valid frame is nobody's and
// harmless (SQLite resets it). `read_error` is set where the log could not be read.
std::string foreign_log(int wal, const DatabaseHeader& db, std::string& read_error);

}  // namespace records
