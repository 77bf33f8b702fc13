// SPDX-License-Identifier: MIT
// Fuzzes an old text journal as the service record imports it and as undo, backups, records and
// record then read it back: any bytes as the journal file (torn lines, forged fields, paths that
// climb out of the backups directory), beside one good backup. The import counts every line once
// (taken or skipped); what the operations print shows no control byte of the journal's, and a
// JSON document is ASCII and parses.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "operations/operations.h"
#include "records/import.h"
#include "records/journal_text.h"
#include "records/reading.h"

namespace {

namespace fs = std::filesystem;

struct Place {
    fs::path dir, journal, record, backups, out;
    Place() {
        // In memory where the machine has it: each input makes a record, and each commit syncs.
        const fs::path base =
            fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        dir = base / ("vudovo-journal-fuzz-" + std::to_string(::getpid()));
        backups = dir / "backups";
        journal = dir / "journal.log";
        record = dir / "service.sqlite";
        out = dir / "out.txt";
        fs::create_directories(backups);
        std::ofstream(backups / "20261224T000000Z-RUVIZ_VUDOVO_710.bin", std::ios::binary)
            << std::string(256, '\x11');
    }
};

// Runs an operation that needs no printer with its standard output in a file; returns it.
std::string run(const Place& p, std::vector<std::string> words, bool json, const std::string& id) {
    operations::OperationRequest o;
    o.command = std::move(words);
    o.json = json;
    o.port = "/dev/parport0";
    o.session = id;
    o.journal = p.journal.string();
    o.record = p.record.string();
    o.backups = p.backups.string();
    std::fflush(stdout);
    const int saved = ::dup(1), saved_err = ::dup(2);
    const int fd = ::open(p.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::close(fd);
    operations::NoWritesHost no_port;
    if (o.command[0] == "undo") {
        // What undo says before it would talk to a printer.
        if (auto e = operations::check_request(o)) std::printf("%s\n", e->c_str());
    } else {
        operations::run_operation(o, no_port, nullptr);
    }
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::dup2(saved_err, 2);
    ::close(saved);
    ::close(saved_err);
    std::ifstream in(p.out, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Place place;
    for (const char* end : {"", "-wal", "-shm"}) fs::remove(place.record.string() + end);
    std::ofstream(place.journal, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    std::string error;
    {
        auto db =
            records::Database::open(place.record.string(), records::Database::Access::Write, error);
        if (!db) __builtin_trap();
        records::ImportResult imported;
        if (records::import_journal(*db, place.journal.string(), imported)) __builtin_trap();
        // Every line once: taken, skipped, or (a second line of a session) taken with it.
        const std::string text(reinterpret_cast<const char*>(data), size);
        std::size_t lines = 0;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t nl = text.find('\n', at);
            const std::size_t end = nl == std::string::npos ? text.size() : nl;
            lines += end > at;
            at = end + 1;
        }
        if (size > 0 && !imported.imported) __builtin_trap();
        if (static_cast<std::size_t>(imported.writes + imported.skipped) != lines) __builtin_trap();
        records::JournalRead read;
        if (records::read_sessions(db.get(), read)) __builtin_trap();
        int writes = 0;
        for (const records::JournalSession& s : read.sessions) {
            if (s.addresses.empty() || s.addresses.size() > 256) __builtin_trap();
            for (std::size_t i = 1; i < s.addresses.size(); ++i)
                if (s.addresses[i - 1] >= s.addresses[i]) __builtin_trap();
            if (s.first_old.size() > s.addresses.size()) __builtin_trap();
            writes += s.writes;
        }
        if (writes != imported.writes) __builtin_trap();
        // A second import of the same file takes nothing.
        if (records::import_journal(*db, place.journal.string(), imported) || imported.imported)
            __builtin_trap();
    }
    std::string first;
    {
        auto db =
            records::Database::open(place.record.string(), records::Database::Access::Read, error);
        records::JournalRead read;
        records::read_sessions(db.get(), read);
        if (!read.sessions.empty()) first = read.sessions.front().id;
    }
    // The text for a terminal: nothing of the journal's reaches it as a control byte.
    for (const std::string& text :
         {run(place, {"backups"}, false, ""), run(place, {"undo"}, false, first),
          run(place, {"undo"}, false, ""), run(place, {"records"}, false, ""),
          run(place, {"record"}, false, "")}) {
        for (const char ch : text) {
            const auto c = static_cast<unsigned char>(ch);
            if ((c < 0x20 && c != '\n') || c == 0x7F) __builtin_trap();
        }
    }
    // A document: one, ASCII, that parses.
    for (const std::string& doc :
         {run(place, {"backups"}, true, ""), run(place, {"records"}, true, "")}) {
        for (const char ch : doc)
            if (static_cast<unsigned char>(ch) >= 0x80) __builtin_trap();
        if (!nlohmann::json::accept(doc)) __builtin_trap();
    }
    return 0;
}
