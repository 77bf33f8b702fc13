// SPDX-License-Identifier: MIT
#include "operations/eeprom_io.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "commands/commands.h"
#include "commands/frames.h"
#include "io/shown_text.h"
#include "io/trace.h"
#include "link/port.h"
#include "link/reply.h"
#include "machine/machine.h"
#include "platform/platform.h"
#include "ports/device_id.h"
#include "records/eeprom_map.h"

namespace operations {

namespace {

// A printer with no reply ready is asked again, the pause doubling up to MAX_PAUSE_MS, until
// it has had this long in all (each exchange's own time counted too): the program's own
// handshake gives up on a silent printer after about as long.
constexpr std::uint64_t NO_REPLY_BOUND_US = 2'000'000;
// Doubling from 5 gives pauses of 5, 10, 20, 40, 80 and 160 ms, then 200 ms each time, since 320
// is cut to the maximum.
constexpr int FIRST_PAUSE_MS = 5, MAX_PAUSE_MS = 200;

// A reply through the port's own channel, by the program's rules: status replies skipped up to
// its limit, its end mark, its failure texts.
const char* fetch_through(ports::ReplyReader& replies) {
    machine::Clock& clock = machine::Machine::current().clock();
    int status_replies = 0;
    // Taken once, before the first exchange. A status reply restarts neither this time nor the
    // pause, so the bound covers the whole fetch.
    const std::uint64_t start = clock.now_us();
    int pause_ms = FIRST_PAUSE_MS;
    for (;;) {
        const std::string reply = replies.next();
        if (reply.empty()) {
            // Tested only when no reply is ready, and before the pause, so a wait can run past the
            // bound by one last pause and the exchange after it. A reply that does come is taken
            // however late it is.
            if (clock.now_us() - start >= NO_REPLY_BOUND_US) {
                give_up(io::Reason::NoReply,
                        "no reply from the printer: the port's own reverse channel gave no reply "
                        "in 2 s (--pace program reads replies with the program's own "
                        "handshake)");
            }
            platform::pause_ms(static_cast<unsigned>(pause_ms));
            pause_ms = std::min(pause_ms * 2, MAX_PAUSE_MS);
            continue;
        }
        // The reply is stored before it is judged: ask_model drops the pointer returned here and
        // looks in vudovo::reply_buffer instead.
        const char* r = vudovo::store_reply(reply.data(), static_cast<int>(reply.size()));
        if (!vudovo::is_status_reply(r)) return r;
        // The count goes up after this test, so with a limit of 3 the first four status replies
        // are passed over and the fifth gets here with a count of 4 and fails.
        if (status_replies > vudovo::MAX_STATUS_REPLIES_SKIPPED)
            vudovo::link_fail(vudovo::LinkFailure::StatusReplies, "comunication ERROR\n\n");
        ++status_replies;
    }
}

}  // namespace

// Only the low byte is shown: 0x12C gives the digits of 2C.
std::string hex2(int v) {
    return io::hex_byte(v & 0xFF);
}

std::string address_name(int address) {
    const std::string n = records::eeprom_address_name(address);
    return n.empty() ? "-" : n;
}

// Without a channel, eeprom_read does the whole exchange; with one, the request goes out first and
// fetch_through waits for its answer. Both ways end in a value from 0 to 255, which the byte casts
// in read_all and the comparison in write_verified count on.
int read_byte(Run& run, int address) {
    ports::ReplyReader* replies = run.host().replies();
    if (replies == nullptr) return vudovo::eeprom_read(address) & 0xFF;
    vudovo::send_eeprom_read_request(address);
    return vudovo::eeprom_reply_value(fetch_through(*replies)) & 0xFF;
}

unsigned long read_counter(Run& run) {
    if (run.host().replies() == nullptr) return vudovo::read_protect_counter();
    // The low byte is at the first address and the high byte at the next: 34 and 12 in hexadecimal
    // make 0x1234, or 4660. With a channel these are two separate exchanges, low first.
    const unsigned long low =
        static_cast<unsigned long>(read_byte(run, vudovo::EE_PROTECT_COUNTER));
    const unsigned long high =
        static_cast<unsigned long>(read_byte(run, vudovo::EE_PROTECT_COUNTER + 1));
    return (high << 8) + low;
}

// Both ways of fetching leave the reply in vudovo::reply_buffer, where the checks below look for
// it. A reply with neither field ends the operation through give_up, which throws, so a caller
// that gets a name back knows that the reply held a model field.
std::string ask_model(Run& run) {
    ports::ReplyReader* replies = run.host().replies();
    vudovo::send_identification_request();
    if (replies == nullptr)
        vudovo::fetch_reply();
    else
        fetch_through(*replies);
    // The program shows "unknown" for a reply that names no model; an operation that reports
    // or checks the model cannot take that for an answer.
    if (std::strstr(vudovo::reply_buffer, "DES:") == nullptr &&
        std::strstr(vudovo::reply_buffer, "MDL:") == nullptr) {
        std::string reply(vudovo::reply_buffer);
        // The end mark is part of the stored reply and is taken off so that the quoted text shows
        // only what the printer said.
        if (!reply.empty() && reply.back() == vudovo::REPLY_END) reply.pop_back();
        give_up(io::Reason::ReplyNotUnderstood,
                "the printer's identification reply names no model (no DES: or MDL: field): " +
                    io::quoted(reply));
    }
    const std::string model = vudovo::model_name_of_reply();
    // Told to the host only once the reply has passed the check above.
    run.host().identified(model);
    return model;
}

std::string refused_model(const std::string& model) {
    return "the printer identifies as " + io::quoted(model) +
           ", not the Revur VUDOVO 710; nothing was written";
}

std::optional<std::string> port_names_another_model(Run& run) {
    const ports::DeviceId id = ports::parse_device_id(run.host().device());
    // A port whose ID is not known is let through here, so nothing returned does not prove the
    // model. Before a write it is the name from ask_model that decides.
    if (!id.known() || ports::is_this_printer(id)) return std::nullopt;
    return id.text();
}

bool lost_writes(Run& run) {
    return run.host().writes_lost();
}
const char* const LOST_WRITES =
    "the printer's EEPROM did not keep the writes (see above); no result is reported";

// Rows are taken in the order given, and no rows at all count as success. A new_value must lie in
// 0 to 255, since read_byte returns nothing else and a larger one could not match.
bool write_verified(Run& run, std::vector<Row>& rows, Progress& progress, std::size_t write_phase) {
    for (Row& r : rows) {
        progress.step(write_phase, r.address);
        vudovo::eeprom_write(r.address, r.new_value);
        progress.step(write_phase + 1, r.address);
        // Stored before it is compared, so the row that failed keeps what the printer answered.
        // The rows after it stay without a value, and print_rows shows them as "not written".
        r.read_back = read_byte(run, r.address);
        if (*r.read_back != r.new_value) return false;
    }
    return true;
}

// The order fixes the phase numbers: identify 0, read 1, write 2, verify 3.
// identified_as_this_printer steps phase 0, and write_verified takes the verify phase to be the
// one right after the write phase.
std::vector<Progress::Phase> write_phases(int reads, int writes) {
    return {{"identify", 1, Progress::IDENTIFY_S},
            {"read", reads, Progress::READ_S},
            {"write", writes, Progress::WRITE_S},
            {"verify", writes, Progress::READ_S}};
}

bool identified_as_this_printer(Run& run, Progress& progress, std::string& model) {
    vudovo::send_initialize();
    progress.step(0, -1);
    model = ask_model(run);
    return ports::names_this_printer(model);
}

std::string writes_stopped(int written, std::size_t planned) {
    return "after " + std::to_string(written) + " of " + std::to_string(planned) +
           " writes (each one whole; the journal lists them)";
}

std::string written_text(int written, std::size_t planned) {
    return written == 0 ? "nothing was written" : writes_stopped(written, planned);
}

void say_written(Run& run, const std::vector<Row>& rows, int taken) {
    // A negative count becomes 0 before the cast, which would otherwise turn it into a huge number
    // and list every row. A count above the plan is cut to its size: 3 taken of 2 rows lists 2.
    const std::size_t n = std::min(rows.size(), static_cast<std::size_t>(std::max(taken, 0)));
    run.result()["written"] = n > 0;
    run.result()["addresses"] =
        rows_json(std::vector<Row>(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(n)));
}

// The order of the checks matters: a status other than 0 means the work was cut short, so
// this_model and backup_error are looked at only after it. What belongs in the document is set
// before each run.end.
std::optional<int> ended_before_result(Run& run, int status, const std::vector<Row>& rows,
                                       bool this_model, const std::string& model,
                                       const std::optional<std::string>& backup_error) {
    const int written = run.writes();
    const std::size_t planned = rows.size();
    if (status != 0) say_written(run, rows, written);
    // Stops are statuses too, so they are told apart from link failures first.
    if (status >= SIGNAL_BASE) {
        run.stopped(written > 0 ? writes_stopped(written, planned)
                                : "while reading the printer; nothing was written");
    } else if (status != 0) {
        run.add_to_error(written_text(written, planned));
    }
    if (status != 0) return run.end(status);
    if (!this_model) {
        run.result()["model"] = model;
        return run.end(
            run.fail(OPERATION_REFUSED_STATUS, io::Reason::AnotherModel, refused_model(model)));
    }
    if (backup_error)
        return run.end(run.fail(OPERATION_USAGE_STATUS, io::Reason::BackupFailed,
                                backup_refusal(*backup_error)));
    // Lost writes matter only where the printer took at least one.
    if (written > 0 && lost_writes(run))
        return run.end(run.fail(OPERATION_USAGE_STATUS, io::Reason::LostWrites, LOST_WRITES));
    return std::nullopt;
}

void read_all(Run& run, EepromBytes& bytes, Progress& progress, std::size_t phase) {
    for (int a = 0; a < 256; ++a) {
        progress.step(phase, a);
        bytes[static_cast<std::size_t>(a)] = static_cast<std::uint8_t>(read_byte(run, a));
    }
}

// Nothing returned means either that no backup was asked for or that it was made; backs_up() tells
// which.
std::optional<std::string> back_up(Run& run, const EepromBytes& bytes, const std::string& model) {
    if (!run.host().backs_up()) return std::nullopt;
    return run.host().back_up(bytes, model);
}

std::string backup_refusal(const std::string& error) {
    return error + "; nothing was written; give --no-backup to go on without one";
}

nlohmann::json change_json(int address, int old_value, int new_value) {
    return {{"address", hex2(address)},
            {"name", address_name(address)},
            {"old", old_value},
            {"new", new_value}};
}

nlohmann::json rows_json(const std::vector<Row>& rows) {
    nlohmann::json list = nlohmann::json::array();
    for (const Row& r : rows) {
        nlohmann::json row = change_json(r.address, r.old_value, r.new_value);
        // The key is left out for a row that was not read back, so a reader can tell that from a
        // byte of 0.
        if (r.read_back) row["read_back"] = *r.read_back;
        list.push_back(row);
    }
    return list;
}

void print_rows(const std::vector<Row>& rows, bool written) {
    std::printf("address  name                      old  new  %s\n", written ? "read back" : "");
    for (const Row& r : rows) {
        // An empty read_back is ruled out before its value is used.
        const std::string read_back = !written                      ? ""
                                      : !r.read_back                ? "not written"
                                      : *r.read_back == r.new_value ? hex2(*r.read_back) + " yes"
                                                                    : hex2(*r.read_back) + " NO";
        // The widths follow the header: two digits and seven spaces fill the nine places of
        // "address  ". A name longer than 25 characters pushes the rest of its row to the right.
        std::printf("%s       %-25s %s   %s   %s\n", hex2(r.address).c_str(),
                    address_name(r.address).c_str(), hex2(r.old_value).c_str(),
                    hex2(r.new_value).c_str(), read_back.c_str());
    }
}

}  // namespace operations
