// SPDX-License-Identifier: MIT
// Fuzzes the journal as undo and backups read it back: any bytes as the journal file (torn
// lines, forged fields, paths that climb out of the backups directory), beside one good backup.
// What they print must show no control byte of the journal's, and what they read must be their
// own backups only.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "operations/operations.h"
#include "records/journal_text.h"

namespace {

namespace fs = std::filesystem;

struct Place {
    fs::path dir, journal, backups, out;
    Place() {
        dir = fs::temp_directory_path() / ("vudovo-journal-fuzz-" + std::to_string(::getpid()));
        backups = dir / "backups";
        journal = dir / "journal.log";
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
    o.backups = p.backups.string();
    std::fflush(stdout);
    const int saved = ::dup(1), saved_err = ::dup(2);
    const int fd = ::open(p.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::close(fd);
    operations::NoWritesHost no_port;
    if (o.command[0] == "undo")
        operations::check_request(o);
    else
        operations::run_operation(o, no_port, nullptr);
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
    std::ofstream(place.journal, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    records::JournalRead read;
    if (records::read_journal(place.journal.string(), read)) __builtin_trap();
    for (const records::JournalSession& s : read.sessions) {
        if (s.addresses.empty() || s.addresses.size() > 256) __builtin_trap();
        for (std::size_t i = 1; i < s.addresses.size(); ++i)
            if (s.addresses[i - 1] >= s.addresses[i]) __builtin_trap();
        if (s.first_old.size() > s.addresses.size()) __builtin_trap();
    }
    const std::string id = read.sessions.empty() ? std::string() : read.sessions.front().id;
    // The text for a terminal: nothing of the journal's reaches it as a control byte.
    for (const std::string& text :
         {run(place, {"backups"}, false, ""), run(place, {"undo"}, false, id),
          run(place, {"undo"}, false, "")}) {
        for (const char ch : text) {
            const auto c = static_cast<unsigned char>(ch);
            if ((c < 0x20 && c != '\n') || c == 0x7F) __builtin_trap();
        }
    }
    run(place, {"backups"}, true, "");
    return 0;
}
