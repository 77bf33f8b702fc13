// SPDX-License-Identifier: MIT
// eeprom dump and eeprom diff: all 256 bytes read with the program's EEPROM read request, and
// a dump compared with the printer or with another dump.
#include <cstdio>

#include "commands/commands.h"
#include "io/shown_text.h"
#include "operations/eeprom_io.h"
#include "operations/plans.h"
#include "operations/progress.h"
#include "operations/run.h"

namespace operations {

namespace {

// All 256 bytes; `read` counts them as they come.
int read_all(Run& run, EepromBytes& bytes, int& read) {
    Progress progress({{"read", 256, Progress::READ_S}});
    // The reads run inside run.link, which hands back a status; callers must test it before using
    // bytes, because a stopped read leaves the rest of the array as it was.
    return run.link([&] {
        vudovo::send_initialize();
        for (int a = 0; a < 256; ++a) {
            progress.step(0, a);
            bytes[static_cast<std::size_t>(a)] = static_cast<std::uint8_t>(read_byte(run, a));
            // Set only after the byte is stored, and seen by the caller through the reference: if
            // reading stops at address 10 hex, read stays 16, the number of bytes already stored.
            read = a + 1;
        }
        progress.finish();
    });
}

// Sixteen rows of sixteen bytes, each led by the address of its first byte in hex, then the same
// bytes as characters. Bytes outside 20 to 7E hex show as a dot, so control codes do not reach the
// terminal: 41 0A 42 shows as "A.B".
void hex_dump(const EepromBytes& bytes) {
    for (int row = 0; row < 256; row += 16) {
        std::printf("%02X:", row);
        for (int i = 0; i < 16; ++i) std::printf(" %02X", bytes[static_cast<std::size_t>(row + i)]);
        std::printf("  ");
        for (int i = 0; i < 16; ++i) {
            const unsigned char c = bytes[static_cast<std::size_t>(row + i)];
            std::putchar(c >= 0x20 && c < 0x7F ? c : '.');
        }
        std::putchar('\n');
    }
}

// The result gets the names as given and the full list, even an empty one, before the json check;
// the printed text passes the names through shown_path. With no rows the heading and a count of 0
// are still printed.
void say_differences(const std::vector<Row>& rows, const std::string& old_name,
                     const std::string& new_name, Run& run) {
    nlohmann::json list = nlohmann::json::array();
    for (const Row& d : rows) list.push_back(change_json(d.address, d.old_value, d.new_value));
    run.result()["old"] = old_name;
    run.result()["new"] = new_name;
    run.result()["differences"] = list;
    if (run.request().json) return;
    std::printf("address  name                      old  new\n");
    for (const Row& d : rows) {
        std::printf("%s       %-25s %s   %s\n", hex2(d.address).c_str(),
                    address_name(d.address).c_str(), hex2(d.old_value).c_str(),
                    hex2(d.new_value).c_str());
    }
    std::printf("%zu differing address%s (old: %s, new: %s)\n", rows.size(),
                rows.size() == 1 ? "" : "es", io::shown_path(old_name).c_str(),
                io::shown_path(new_name).c_str());
}

}  // namespace

int dump(Run& run) {
    const OperationRequest& o = run.request();
    // Another model's EEPROM may be read, but its map is not this program's: said.
    if (const auto other = port_names_another_model(run)) {
        run.result()["model"] = *other;
        run.result()["another_model"] = true;
        // Standard output may carry the raw bytes or JSON, so this goes to standard error; the
        // dump then goes on.
        std::fprintf(stderr,
                     "vudovo-service: the printer on this port identifies as %s, not the Revur "
                     "VUDOVO 710: these are its bytes, but this program's names of its addresses "
                     "do not apply\n",
                     io::quoted(*other).c_str());
    }
    EepromBytes bytes{};
    int read = 0;
    const int status = read_all(run, bytes, read);
    if (status >= SIGNAL_BASE)
        run.stopped("after " + std::to_string(read) + " of 256 addresses; nothing written" +
                    (o.output.empty() || o.output == "-" ? std::string()
                                                         : " to " + io::shown_path(o.output)));
    // Has to come before the output steps: a nonzero status ends here, so a partly filled array is
    // not written or shown.
    if (status != 0) return run.end(status);
    // With "-" standard output gets the 256 raw bytes; returning early keeps the hex table and the
    // closing message out of them.
    if (o.output == "-") {
        if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size())
            return run.end(run.fail(OPERATION_USAGE_STATUS, io::Reason::OutputFailed,
                                    "cannot write to standard output"));
        return run.end(0);
    }
    if (!o.output.empty()) {
        bool exists = false;
        // exists tells a name already taken from other failures, and so picks the reason code.
        if (auto e = write_dump(o.output, bytes, exists))
            return run.end(run.fail(OPERATION_USAGE_STATUS,
                                    exists ? io::Reason::OutputExists : io::Reason::OutputFailed,
                                    *e));
        run.result()["output"] = o.output;
    }
    run.result()["eeprom"] = std::vector<int>(bytes.begin(), bytes.end());
    if (!o.json) {
        if (o.output.empty())
            hex_dump(bytes);
        else
            std::printf("256 bytes written to %s\n", io::shown_path(o.output).c_str());
    }
    return run.end(0);
}

// The dump compared with the printer, or two dumps: 0 when they are the same, 4 when not.
int diff(Run& run) {
    const OperationRequest& o = run.request();
    EepromBytes a{}, b{};
    // The first dump is read ahead of the printer, so a bad file ends the command before any byte
    // is requested.
    if (auto e = read_dump(o.command[2], a))
        return run.end(run.fail(OPERATION_USAGE_STATUS, io::Reason::BadFile, *e));
    std::string b_name = "printer";
    // Index 2 is the old dump. Four elements mean a second dump at index 3 and no printer;
    // otherwise the printer is read as the new side.
    if (o.command.size() == 4) {
        if (auto e = read_dump(o.command[3], b))
            return run.end(run.fail(OPERATION_USAGE_STATUS, io::Reason::BadFile, *e));
        b_name = o.command[3];
    } else {
        int read = 0;
        const int status = read_all(run, b, read);
        if (status >= SIGNAL_BASE)
            run.stopped("after reading " + std::to_string(read) + " of 256 addresses");
        if (status != 0) return run.end(status);
    }
    const std::vector<Row> rows = differences(a, b);
    say_differences(rows, o.command[2], b_name, run);
    return run.end(rows.empty() ? 0 : OPERATION_REFUSED_STATUS);
}

}  // namespace operations
