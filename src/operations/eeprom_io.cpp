#include "operations/eeprom_io.h"

#include <algorithm>
#include <cstdio>

#include "commands/commands.h"
#include "commands/frames.h"
#include "link/port.h"
#include "link/reply.h"
#include "platform/platform.h"
#include "ports/device_id.h"
#include "printer/trace.h"
#include "session/eeprom_map.h"
#include "terminal/shown_text.h"

namespace operations {

namespace {

// A printer with no reply ready is asked again, the pause doubling, for this long.
constexpr int NO_REPLY_BOUND_MS = 2000;

// A reply through the port's own channel, by the program's rules: status replies skipped up to
// its limit, its end mark, its failure texts.
const char* fetch_through(ports::ReplyChannel& channel) {
    int status_replies = 0;
    int waited_ms = 0;
    int pause_ms = 5;
    for (;;) {
        const std::string reply = channel.read_reply();
        if (reply.empty()) {
            if (waited_ms >= NO_REPLY_BOUND_MS) {
                std::fprintf(stderr,
                             "vudovo-service: the port's own reverse channel gave no reply; "
                             "--pace program reads replies with the program's own handshake\n");
                vudovo::link_fail("\n Printer is not Ready.\n");
            }
            platform::pause_ms(pause_ms);
            waited_ms += pause_ms;
            pause_ms = std::min(pause_ms * 2, 200);
            continue;
        }
        const char* r = vudovo::store_reply(reply.data(), static_cast<int>(reply.size()));
        if (!vudovo::is_status_reply(r)) return r;
        if (status_replies > vudovo::MAX_STATUS_REPLIES_SKIPPED)
            vudovo::link_fail("comunication ERROR\n\n");
        ++status_replies;
    }
}

}  // namespace

std::string hex2(int v) {
    return printer::hex_byte(v & 0xFF);
}

std::string address_name(int address) {
    const std::string n = session::eeprom_address_name(address);
    return n.empty() ? "-" : n;
}

int read_byte(const OperationRequest& o, int address) {
    if (o.channel == nullptr) return vudovo::eeprom_read(address) & 0xFF;
    vudovo::send_eeprom_read_request(address);
    return vudovo::eeprom_reply_value(fetch_through(*o.channel)) & 0xFF;
}

unsigned long read_counter(const OperationRequest& o) {
    if (o.channel == nullptr) return vudovo::read_protect_counter();
    const unsigned long low = static_cast<unsigned long>(read_byte(o, vudovo::EE_PROTECT_COUNTER));
    const unsigned long high =
        static_cast<unsigned long>(read_byte(o, vudovo::EE_PROTECT_COUNTER + 1));
    return (high << 8) + low;
}

std::string ask_model(const OperationRequest& o) {
    std::string model;
    if (o.channel == nullptr) {
        model = vudovo::query_model_name();
    } else {
        vudovo::send_identification_request();
        fetch_through(*o.channel);
        model = vudovo::model_name_of_reply();
    }
    if (o.identified) o.identified(model);
    return model;
}

std::string refused_model(const std::string& model) {
    return "the printer identifies as " + terminal::quoted(model) +
           ", not the Revur VUDOVO 710; nothing was written";
}

bool lost_writes(const OperationRequest& o) {
    return o.writes_lost && o.writes_lost();
}
const char* const LOST_WRITES =
    "the printer's EEPROM did not keep the writes (see above); no result is reported";

bool write_verified(const OperationRequest& o, std::vector<Row>& rows, Progress& progress,
                    std::size_t write_phase, int& written) {
    for (Row& r : rows) {
        progress.step(write_phase, r.address);
        vudovo::eeprom_write(r.address, r.new_value);
        ++written;
        progress.step(write_phase + 1, r.address);
        r.read_back = read_byte(o, r.address);
        if (*r.read_back != r.new_value) return false;
    }
    return true;
}

std::vector<Progress::Phase> write_phases(int reads, int writes) {
    return {{"identify", 1, Progress::IDENTIFY_S},
            {"read", reads, Progress::READ_S},
            {"write", writes, Progress::WRITE_S},
            {"verify", writes, Progress::READ_S}};
}

bool identified_as_this_printer(const OperationRequest& o, Progress& progress, std::string& model) {
    vudovo::send_initialize();
    progress.step(0, -1);
    model = ask_model(o);
    return ports::names_this_printer(model);
}

std::string writes_stopped(int written, std::size_t planned) {
    return "after " + std::to_string(written) + " of " + std::to_string(planned) +
           " writes (each one whole; the journal lists them)";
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
        if (r.read_back) row["read_back"] = *r.read_back;
        list.push_back(row);
    }
    return list;
}

void print_rows(const std::vector<Row>& rows, bool written) {
    std::printf("address  name                      old  new  %s\n", written ? "read back" : "");
    for (const Row& r : rows) {
        const std::string read_back = !written                      ? ""
                                      : !r.read_back                ? "not written"
                                      : *r.read_back == r.new_value ? hex2(*r.read_back) + " yes"
                                                                    : hex2(*r.read_back) + " NO";
        std::printf("%s       %-25s %s   %s   %s\n", hex2(r.address).c_str(),
                    address_name(r.address).c_str(), hex2(r.old_value).c_str(),
                    hex2(r.new_value).c_str(), read_back.c_str());
    }
}

}  // namespace operations
