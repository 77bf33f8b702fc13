#include "operations/operations.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>

#include "commands/commands.h"
#include "commands/frames.h"
#include "link/port.h"
#include "link/reply.h"
#include "operations/address_list.h"
#include "operations/dump_file.h"
#include "operations/progress.h"
#include "platform/platform.h"
#include "ports/device_id.h"
#include "printer/trace.h"
#include "session/eeprom_map.h"

namespace host {

namespace {

using nlohmann::json;
constexpr int USAGE_STATUS = 2;

int usage(const std::string& message) {
    std::fprintf(stderr, "vudovo-service: %s\n", message.c_str());
    return USAGE_STATUS;
}

// Runs program code; a fatal end of the link gives its status, with its screen text on stderr.
int with_link(machine::Machine& pc, const std::function<void()>& body) {
    try {
        body();
        return 0;
    } catch (const machine::ProgramExit& e) {
        const std::string screen = pc.screen().dump();
        std::string text;
        std::size_t start = 0;
        while (start < screen.size()) {  // the screen's rows that say something
            std::size_t end = screen.find('\n', start);
            if (end == std::string::npos) end = screen.size();
            std::string row = screen.substr(start, end - start);
            while (!row.empty() && row.back() == ' ') row.pop_back();
            if (!row.empty()) text += row + "\n";
            start = end + 1;
        }
        std::fprintf(stderr, "%s", text.c_str());
        return e.status;
    }
}

int read_byte(int address) {
    return vudovo::eeprom_read(address) & 0xFF;
}

bool identifies_as_this_model(std::string& model) {
    model = vudovo::query_model_name();
    return names_this_printer(model);
}

// A write that the printer's store did not keep (said on stderr when it happened): no result
// line may say it took.
bool lost_writes(const OperationRequest& o) {
    if (!o.writes_lost || !o.writes_lost()) return false;
    std::fprintf(stderr,
                 "vudovo-service: the printer's EEPROM did not keep the writes (see above); no "
                 "result is reported\n");
    return true;
}

void print_json(const json& j) {
    // A printer's bytes that are not UTF-8 come out as U+FFFD rather than ending the program.
    std::fputs((j.dump(2, ' ', false, json::error_handler_t::replace) + "\n").c_str(), stdout);
}

int identify(const OperationRequest& o, machine::Machine& pc) {
    std::string model;
    int status = with_link(pc, [&] { model = vudovo::query_model_name(); });
    if (status != 0) return status;
    if (o.json) {
        print_json({{"model", model}});
    } else {
        std::printf("%s\n", shown_text(model).c_str());
    }
    return 0;
}

int counter(const OperationRequest& o, machine::Machine& pc) {
    if (o.clear && !o.yes) return usage("counter --clear writes the EEPROM: add --yes to do it");
    unsigned long before = 0, after = 0;
    int low = 0, high = 0;
    int status = with_link(pc, [&] {
        vudovo::send_initialize();
        before = vudovo::read_protect_counter();
        if (o.clear) {
            // As the protect counter screen clears it: both bytes, then its pause.
            vudovo::eeprom_write(vudovo::EE_PROTECT_COUNTER, 0);
            vudovo::eeprom_write(vudovo::EE_PROTECT_COUNTER + 1, 0);
            platform::pause_ms(1000);
        }
        low = read_byte(vudovo::EE_PROTECT_COUNTER);
        high = read_byte(vudovo::EE_PROTECT_COUNTER + 1);
        after = static_cast<unsigned long>(high) * 256 + static_cast<unsigned long>(low);
    });
    if (status != 0) return status;
    if (o.clear && lost_writes(o)) return USAGE_STATUS;
    const bool cleared = after == 0;
    if (o.json) {
        json j = {{"counter", after}, {"low", low}, {"high", high}};
        if (o.clear) {
            j["before"] = before;
            j["cleared"] = cleared;
        }
        print_json(j);
    } else {
        if (o.clear) std::printf("Before clearing: Counter Value (dec) = %lu\n", before);
        std::printf("Counter Value (dec) = %lu\n", after);
        std::printf("Bytes: 2C = %s, 2D = %s\n", printer::hex_byte(low).c_str(),
                    printer::hex_byte(high).c_str());
        if (o.clear)
            std::printf("%s\n", cleared ? "Cleared: the counter reads 0." : "NOT cleared.");
    }
    return o.clear && !cleared ? OPERATION_REFUSED_STATUS : 0;
}

int read_all(machine::Machine& pc, EepromBytes& bytes) {
    Progress progress(256);
    return with_link(pc, [&] {
        vudovo::send_initialize();
        for (int a = 0; a < 256; ++a) {
            progress.at(a, a);
            bytes[static_cast<std::size_t>(a)] = static_cast<std::uint8_t>(read_byte(a));
        }
        progress.at(256, 0xFF);
    });
}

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

int dump(const OperationRequest& o, machine::Machine& pc) {
    EepromBytes bytes{};
    if (int status = read_all(pc, bytes); status != 0) return status;
    if (!o.output.empty()) {
        if (auto e = write_dump(o.output, bytes)) return usage(*e);
    }
    if (o.json) {
        print_json({{"eeprom", std::vector<int>(bytes.begin(), bytes.end())}});
    } else if (o.output.empty()) {
        hex_dump(bytes);
    } else {
        std::printf("256 bytes written to %s\n", o.output.c_str());
    }
    return 0;
}

int diff(const OperationRequest& o, machine::Machine& pc) {
    if (o.command.size() < 3 || o.command.size() > 4)
        return usage("eeprom diff FILE [FILE2]: one dump to compare with the printer, or two");
    EepromBytes a{}, b{};
    if (auto e = read_dump(o.command[2], a)) return usage(*e);
    std::string b_name = "printer";
    if (o.command.size() == 4) {
        if (auto e = read_dump(o.command[3], b)) return usage(*e);
        b_name = o.command[3];
    } else if (int status = read_all(pc, b); status != 0) {
        return status;
    }
    json differences = json::array();
    for (int i = 0; i < 256; ++i) {
        const auto x = a[static_cast<std::size_t>(i)], y = b[static_cast<std::size_t>(i)];
        if (x == y) continue;
        differences.push_back(
            {{"address", i}, {"name", eeprom_address_name(i)}, {"first", x}, {"second", y}});
    }
    if (o.json) {
        print_json({{"first", o.command[2]}, {"second", b_name}, {"differences", differences}});
    } else {
        std::printf("address  name                      %-10s %-10s\n", "first", "second");
        for (const auto& d : differences) {
            std::printf("%02X       %-25s %-10s %-10s\n", d["address"].get<int>(),
                        d["name"].get<std::string>().c_str(),
                        printer::hex_byte(d["first"].get<int>()).c_str(),
                        printer::hex_byte(d["second"].get<int>()).c_str());
        }
        std::printf("%zu differing address%s (first: %s, second: %s)\n", differences.size(),
                    differences.size() == 1 ? "" : "es", o.command[2].c_str(), b_name.c_str());
    }
    return 0;
}

int restore(const OperationRequest& o, machine::Machine& pc) {
    if (o.command.size() != 3) return usage("eeprom restore FILE [--only LIST] [--yes]");
    EepromBytes wanted{};
    if (auto e = read_dump(o.command[2], wanted)) return usage(*e);
    std::vector<int> addresses;
    if (o.only.empty()) {
        for (int a = 0; a < 256; ++a) addresses.push_back(a);
    } else {
        std::string error;
        auto parsed = parse_address_list(o.only, error);
        if (!parsed) return usage(error);
        addresses = *parsed;
    }
    struct Row {
        int address, old_value, new_value;
        std::optional<int> read_back;
    };
    std::vector<Row> rows;
    std::string model;
    bool this_model = false;
    bool stopped = false;
    Progress progress(static_cast<int>(addresses.size()));
    int status = with_link(pc, [&] {
        vudovo::send_initialize();
        this_model = identifies_as_this_model(model);
        if (!this_model) return;
        int done = 0;
        for (int a : addresses) {
            progress.at(done++, a);
            const int present = read_byte(a);
            if (present != wanted[static_cast<std::size_t>(a)])
                rows.push_back({a, present, wanted[static_cast<std::size_t>(a)], std::nullopt});
        }
        progress.at(done, addresses.empty() ? 0 : addresses.back());
        if (!o.yes) return;
        // In ascending order, each read back before the next: a write that does not take stops
        // the restore.
        for (Row& r : rows) {
            vudovo::eeprom_write(r.address, r.new_value);
            r.read_back = read_byte(r.address);
            if (*r.read_back != r.new_value) {
                stopped = true;
                return;
            }
        }
    });
    if (status != 0) return status;
    if (o.yes && lost_writes(o)) return USAGE_STATUS;
    if (!this_model) {
        std::fprintf(stderr,
                     "vudovo-service: the printer identifies as \"%s\", not the Revur VUDOVO "
                     "710; nothing was written\n",
                     shown_text(model).c_str());
        return OPERATION_REFUSED_STATUS;
    }
    if (o.json) {
        json j = json::array();
        for (const Row& r : rows) {
            json row = {{"address", r.address},
                        {"name", eeprom_address_name(r.address)},
                        {"old", r.old_value},
                        {"new", r.new_value}};
            if (o.yes) row["verified"] = r.read_back && *r.read_back == r.new_value;
            j.push_back(row);
        }
        print_json({{"model", model}, {"written", o.yes}, {"addresses", j}});
    } else {
        std::printf("%s %zu address%s on the printer (%s):\n", o.yes ? "Restored" : "Would restore",
                    rows.size(), rows.size() == 1 ? "" : "es", shown_text(model).c_str());
        std::printf("address  name                      old  new  %s\n", o.yes ? "verified" : "");
        for (const Row& r : rows) {
            const char* verified = !o.yes                        ? ""
                                   : !r.read_back                ? "not written"
                                   : *r.read_back == r.new_value ? "yes"
                                                                 : "NO";
            std::printf("%02X       %-25s %s   %s   %s\n", r.address,
                        eeprom_address_name(r.address).c_str(),
                        printer::hex_byte(r.old_value).c_str(),
                        printer::hex_byte(r.new_value).c_str(), verified);
        }
        if (!o.yes && !rows.empty())
            std::printf("Nothing was written: add --yes to write these.\n");
    }
    if (stopped) {
        std::fprintf(stderr,
                     "vudovo-service: a write did not read back as written; the restore "
                     "stopped there\n");
        return OPERATION_REFUSED_STATUS;
    }
    return 0;
}

}  // namespace

int run_operation(const OperationRequest& o, machine::Machine& pc) {
    vudovo::lpt_base = vudovo::read_lpt1_base();
    const std::string& op = o.command[0];
    if (op == "identify" && o.command.size() == 1) return identify(o, pc);
    if (op == "counter" && o.command.size() == 1) return counter(o, pc);
    if (op == "eeprom" && o.command.size() >= 2) {
        if (o.command[1] == "dump" && o.command.size() == 2) return dump(o, pc);
        if (o.command[1] == "diff") return diff(o, pc);
        if (o.command[1] == "restore") return restore(o, pc);
    }
    return usage("unknown operation: see vudovo-service --help");
}

}  // namespace host
