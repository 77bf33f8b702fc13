// SPDX-License-Identifier: MIT
// Fuzzes the files and words a user hands the program: the virtual printer's EEPROM file, a dump
// file, the address list of --only, and the journal that undo reads back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "operations/address_list.h"
#include "operations/dump_file.h"
#include "printer/eeprom.h"
#include "records/journal_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A directory of its own: loading the EEPROM file looks at the files beside it.
    static const std::string dir = [] {
        std::string d = "/tmp/vudovo-files-fuzzer-" + std::to_string(::getpid());
        ::mkdir(d.c_str(), 0700);
        return d;
    }();
    static const std::string path = dir + "/eeprom.bin";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    const bool written = ::write(fd, data, size) == static_cast<ssize_t>(size);
    ::close(fd);
    if (written) {
        operations::EepromBytes bytes{};
        const bool dump_ok = !operations::read_dump(path, bytes);
        if (dump_ok != (size == bytes.size())) __builtin_trap();
        printer::EepromImage image{};
        printer::EepromFile file(path);
        const auto refused = file.load(image);
        if (!refused && size != image.size()) __builtin_trap();
    }
    std::string error;
    const auto list = operations::parse_address_list(
        std::string(reinterpret_cast<const char*>(data), size), error);
    if (list) {
        int last = -1;
        for (const int a : *list) {
            if (a <= last || a > 0xFF) __builtin_trap();
            last = a;
        }
    } else if (error.empty()) {
        __builtin_trap();
    }
    if (list) {
        // A list printed back reads as the same addresses.
        std::string again_error;
        const auto again =
            operations::parse_address_list(operations::address_list_text(*list), again_error);
        if (!list->empty() && (!again || *again != *list)) __builtin_trap();
    }
    // The journal's lines: whatever they hold, a line read back writes the same fields again.
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    for (const std::string& line : lines) {
        const auto e = records::parse_journal_line(line);
        if (!e) continue;
        const auto back = records::parse_journal_line(records::journal_line(*e));
        if (!back || back->port != e->port || back->device != e->device ||
            back->backup != e->backup || back->undoes != e->undoes || back->address != e->address ||
            back->value != e->value || back->old != e->old)
            __builtin_trap();
    }
    int skipped = 0;
    for (const records::JournalSession& s : records::journal_sessions(lines, skipped)) {
        if (s.writes < static_cast<int>(s.addresses.size()) || s.addresses.empty())
            __builtin_trap();
    }
    return 0;
}
