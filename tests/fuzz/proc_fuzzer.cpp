// SPDX-License-Identifier: MIT
// Fuzzes what the program reads of other processes and of files it does not own, which another
// user or a careless one may fill with anything: /proc/locks and /proc/PID/comm (the holder of
// the EEPROM file's lock), /proc/self/status (the umask), a name in the backups directory, and a
// file named as the trace (its first line decides whether it is a trace of ours). What is shown
// of them holds no control, C1 or bidirectional override; what is taken stays in its bounds.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "io/files.h"
#include "io/shown_text.h"
#include "io/trace_file.h"
#include "printer/eeprom.h"
#include "session/backups.h"

namespace {

// Text that a terminal shows as it is: printable, no C1 control, no bidirectional override.
void shown_safely(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) __builtin_trap();
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F)
            __builtin_trap();
        if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            static_cast<unsigned char>(text[i + 2]) >= 0xAA &&
            static_cast<unsigned char>(text[i + 2]) <= 0xAE)
            __builtin_trap();
        if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x81 &&
            static_cast<unsigned char>(text[i + 2]) >= 0xA6 &&
            static_cast<unsigned char>(text[i + 2]) <= 0xA9)
            __builtin_trap();
    }
}

// The input's parts, apart by NUL bytes.
std::vector<std::string> parts_of(const std::uint8_t* data, std::size_t size, std::size_t count) {
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && parts.size() < count)
            parts.emplace_back();
        else
            parts.back() += static_cast<char>(data[i]);
    }
    parts.resize(count);
    return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string trace = (std::filesystem::temp_directory_path() /
                                      ("vudovo-proc-fuzz-" + std::to_string(::getpid()) + ".txt"))
                                         .string();
    const auto parts = parts_of(data, size, 5);
    const std::string &locks = parts[0], &comm = parts[1], &status = parts[2], &name = parts[3],
                      &file = parts[4];

    // The lock's holder: found only by a FLOCK line of the file's device and inode, its name
    // shown as text.
    const std::string holder =
        printer::lock_holder_in(locks, 8, 1, 5678, [&](long) { return comm; });
    shown_safely(holder);
    if (!holder.empty() && locks.find("FLOCK") == std::string::npos) __builtin_trap();
    shown_safely(io::shown_command(comm));

    if (const auto mask = io::umask_in_status(status); mask && *mask > 0777) __builtin_trap();

    // A name the backups directory lists is taken only as a backup's name: no way out of it.
    if (session::is_backup_name(name)) {
        if (name.find('/') != std::string::npos || name.find("..") != std::string::npos ||
            name[0] == '.' || !name.ends_with(".bin") || name.find('\0') != std::string::npos)
            __builtin_trap();
    }
    shown_safely(io::shown_path(name));

    // A file named as the trace is replaced only when it is empty or a trace of ours.
    std::ofstream(trace, std::ios::binary | std::ios::trunc) << file;
    io::TraceFile t;
    if (!t.check(trace)) {
        const std::string header = std::string(io::TRACE_HEADER) + "\n";
        if (!file.empty() && file.compare(0, header.size(), header) != 0) __builtin_trap();
    }
    return 0;
}
