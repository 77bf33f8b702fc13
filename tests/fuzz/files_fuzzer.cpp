// Fuzzes the files and words a user hands the program: the virtual printer's EEPROM file, a dump
// file, and the address list of --only.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "operations/address_list.h"
#include "operations/dump_file.h"
#include "printer/eeprom.h"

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
        host::EepromBytes bytes{};
        const bool dump_ok = !host::read_dump(path, bytes);
        if (dump_ok != (size == bytes.size())) __builtin_trap();
        printer::EepromImage image{};
        printer::EepromFile file(path);
        const auto refused = file.load(image);
        if (!refused && size != image.size()) __builtin_trap();
    }
    std::string error;
    const auto list =
        host::parse_address_list(std::string(reinterpret_cast<const char*>(data), size), error);
    if (list) {
        int last = -1;
        for (const int a : *list) {
            if (a <= last || a > 0xFF) __builtin_trap();
            last = a;
        }
    } else if (error.empty()) {
        __builtin_trap();
    }
    return 0;
}
