#include "operations/operations.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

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
#include "session/journal_reader.h"
#include "session/state_files.h"
#include "terminal/shown_text.h"

namespace operations {

namespace {

using nlohmann::json;
constexpr int SIGNAL_BASE = 128;

std::string hex2(int v) {
    return printer::hex_byte(v & 0xFF);
}

// The name of an address in every output: the map's name, or "-" where it has none.
std::string address_name(int address) {
    const std::string n = session::eeprom_address_name(address);
    return n.empty() ? "-" : n;
}

// One run of an operation: its result fields, and the document or the error at the end.
class Run {
  public:
    Run(const OperationRequest& o, machine::Machine* pc) : o_(o), pc_(pc) {}

    // Program code with the link's fatal end as a status; its screen text becomes the error.
    int link(const std::function<void()>& body) {
        try {
            body();
            return 0;
        } catch (const machine::ProgramExit& e) {
            if (e.status < SIGNAL_BASE && pc_ != nullptr) error_ = screen_text();
            return e.status;
        }
    }
    int fail(int status, const std::string& message) {
        error_ = message;
        return status;
    }
    // A stop request ended the operation: what was done and what was not.
    void stopped(const std::string& what) { error_ = "stopped " + what; }
    // The end of the operation: the error on stderr, the JSON document on stdout.
    int end(int status) {
        if (!error_.empty()) {
            std::fprintf(stderr, "%s%s\n",
                         status == OPERATION_USAGE_STATUS || status == OPERATION_REFUSED_STATUS
                             ? "vudovo-service: "
                             : "",
                         error_.c_str());
        }
        if (o_.json) {
            json doc = {{"operation", operation_name(o_.command)},
                        {"port", o_.port},
                        {"device", o_.device},
                        {"status", status}};
            if (!error_.empty()) doc["error"] = error_;
            for (auto& [key, value] : result_.items()) doc[key] = value;
            // A printer's bytes that are not UTF-8 come out as U+FFFD, never as a crash.
            std::fputs((doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n").c_str(),
                       stdout);
        }
        return status;
    }
    json& result() { return result_; }
    const std::string& error() const { return error_; }
    const OperationRequest& request() const { return o_; }

  private:
    std::string screen_text() const {
        const std::string screen = pc_->screen().dump();
        std::string text;
        std::size_t start = 0;
        while (start < screen.size()) {  // the screen's rows that say something
            std::size_t end = screen.find('\n', start);
            if (end == std::string::npos) end = screen.size();
            std::string row = screen.substr(start, end - start);
            while (!row.empty() && row.back() == ' ') row.pop_back();
            const std::size_t first = row.find_first_not_of(' ');
            if (first != std::string::npos) text += (text.empty() ? "" : "\n") + row.substr(first);
            start = end + 1;
        }
        return text;
    }

    const OperationRequest& o_;
    machine::Machine* pc_;
    json result_ = json::object();
    std::string error_;
};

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

// The printer's model name, for the journal too.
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
    return "the printer identifies as \"" + terminal::shown_text(model) +
           "\", not the Revur VUDOVO 710; nothing was written";
}

// A write that the printer's store did not keep (said on stderr when it happened): no result
// may say it took.
bool lost_writes(const OperationRequest& o) {
    return o.writes_lost && o.writes_lost();
}
constexpr const char* LOST_WRITES =
    "the printer's EEPROM did not keep the writes (see above); no result is reported";

int identify(Run& run) {
    std::string model;
    const int status = run.link([&] { model = ask_model(run.request()); });
    if (status >= SIGNAL_BASE) run.stopped("before the printer had answered");
    if (status != 0) return run.end(status);
    run.result()["model"] = model;
    if (!run.request().json) std::printf("%s\n", terminal::shown_text(model).c_str());
    return run.end(0);
}

int counter(Run& run) {
    const OperationRequest& o = run.request();
    unsigned long before = 0, after = 0;
    std::string model;
    bool this_model = true, cleared_written = false;
    // The screen's two reads; to clear, the model first, then the screen's writes and its pause,
    // and the counter read back.
    const int status = run.link([&] {
        if (o.clear) {
            model = ask_model(o);
            this_model = ports::names_this_printer(model);
            if (!this_model) return;
        }
        before = read_counter(o);
        after = before;
        if (o.clear) {
            vudovo::eeprom_write(vudovo::EE_PROTECT_COUNTER, 0);
            vudovo::eeprom_write(vudovo::EE_PROTECT_COUNTER + 1, 0);
            cleared_written = true;
            platform::pause_ms(1000);
            after = read_counter(o);
        }
    });
    if (status >= SIGNAL_BASE)
        run.stopped(cleared_written ? "after clearing the counter, before reading it back"
                                    : "before the counter was written");
    if (status != 0) return run.end(status);
    if (!this_model) return run.end(run.fail(OPERATION_REFUSED_STATUS, refused_model(model)));
    if (o.clear && lost_writes(o)) return run.end(run.fail(OPERATION_USAGE_STATUS, LOST_WRITES));
    const int low = static_cast<int>(after & 0xFF), high = static_cast<int>((after >> 8) & 0xFF);
    const bool cleared = after == 0;
    json& r = run.result();
    r["counter"] = after;
    r["low"] = low;
    r["high"] = high;
    if (o.clear) {
        r["before"] = before;
        r["cleared"] = cleared;
    }
    if (!o.json) {
        if (o.clear) std::printf("Before clearing: Counter Value (dec) = %lu\n", before);
        std::printf("Counter Value (dec) = %lu\n", after);
        std::printf("Bytes: 2C = %s, 2D = %s\n", hex2(low).c_str(), hex2(high).c_str());
        if (o.clear)
            std::printf("%s\n", cleared ? "Cleared: the counter reads 0." : "NOT cleared.");
    }
    if (o.clear && !cleared)
        return run.end(
            run.fail(OPERATION_REFUSED_STATUS, "the counter did not read 0 after clearing"));
    return run.end(0);
}

// All 256 bytes; `read` counts them as they come.
int read_all(Run& run, EepromBytes& bytes, int& read) {
    Progress progress({{"read", 256, Progress::READ_S}});
    return run.link([&] {
        vudovo::send_initialize();
        for (int a = 0; a < 256; ++a) {
            progress.step(0, a);
            bytes[static_cast<std::size_t>(a)] =
                static_cast<std::uint8_t>(read_byte(run.request(), a));
            read = a + 1;
        }
        progress.finish();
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

int dump(Run& run) {
    const OperationRequest& o = run.request();
    EepromBytes bytes{};
    int read = 0;
    const int status = read_all(run, bytes, read);
    if (status >= SIGNAL_BASE)
        run.stopped("after " + std::to_string(read) + " of 256 addresses; nothing written" +
                    (o.output.empty() || o.output == "-" ? std::string() : " to " + o.output));
    if (status != 0) return run.end(status);
    if (o.output == "-") {
        if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size())
            return run.end(run.fail(OPERATION_USAGE_STATUS, "cannot write to standard output"));
        return run.end(0);
    }
    if (!o.output.empty()) {
        if (auto e = write_dump(o.output, bytes))
            return run.end(run.fail(OPERATION_USAGE_STATUS, *e));
        run.result()["output"] = o.output;
    }
    run.result()["eeprom"] = std::vector<int>(bytes.begin(), bytes.end());
    if (!o.json) {
        if (o.output.empty())
            hex_dump(bytes);
        else
            std::printf("256 bytes written to %s\n", o.output.c_str());
    }
    return run.end(0);
}

json change(int address, int old_value, int new_value) {
    return {{"address", hex2(address)},
            {"name", address_name(address)},
            {"old", old_value},
            {"new", new_value}};
}

// The dump compared with the printer, or two dumps: 0 when they are the same, 4 when not.
int diff(Run& run) {
    const OperationRequest& o = run.request();
    EepromBytes a{}, b{};
    if (auto e = read_dump(o.command[2], a)) return run.end(run.fail(OPERATION_USAGE_STATUS, *e));
    std::string b_name = "printer";
    if (o.command.size() == 4) {
        if (auto e = read_dump(o.command[3], b))
            return run.end(run.fail(OPERATION_USAGE_STATUS, *e));
        b_name = o.command[3];
    } else {
        int read = 0;
        const int status = read_all(run, b, read);
        if (status >= SIGNAL_BASE)
            run.stopped("after reading " + std::to_string(read) + " of 256 addresses");
        if (status != 0) return run.end(status);
    }
    json differences = json::array();
    for (int i = 0; i < 256; ++i) {
        const auto x = a[static_cast<std::size_t>(i)], y = b[static_cast<std::size_t>(i)];
        if (x != y) differences.push_back(change(i, x, y));
    }
    run.result()["old"] = o.command[2];
    run.result()["new"] = b_name;
    run.result()["differences"] = differences;
    if (!o.json) {
        std::printf("address  name                      old  new\n");
        for (const auto& d : differences) {
            std::printf("%s       %-25s %s   %s\n", d["address"].get<std::string>().c_str(),
                        d["name"].get<std::string>().c_str(), hex2(d["old"].get<int>()).c_str(),
                        hex2(d["new"].get<int>()).c_str());
        }
        std::printf("%zu differing address%s (old: %s, new: %s)\n", differences.size(),
                    differences.size() == 1 ? "" : "es", o.command[2].c_str(), b_name.c_str());
    }
    return run.end(differences.empty() ? 0 : OPERATION_REFUSED_STATUS);
}

struct Row {
    int address, old_value, new_value;
    std::optional<int> read_back;
};

// The rows' writes in ascending order, each read back before the next, `progress` at its
// write and verify phases: a write that does not take stops there (returns false).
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

json rows_json(const std::vector<Row>& rows) {
    json list = json::array();
    for (const Row& r : rows) {
        json row = change(r.address, r.old_value, r.new_value);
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

std::string writes_stopped(int written, std::size_t planned) {
    return "after " + std::to_string(written) + " of " + std::to_string(planned) +
           " writes (each one whole; the journal lists them)";
}

// The phases of a verified write: the identification, `reads` addresses read, and `writes`
// written and read back.
std::vector<Progress::Phase> write_phases(int reads, int writes) {
    return {{"identify", 1, Progress::IDENTIFY_S},
            {"read", reads, Progress::READ_S},
            {"write", writes, Progress::WRITE_S},
            {"verify", writes, Progress::READ_S}};
}

// Before a write, the printer is identified (the first phase of `progress`): whether it is this
// model, its name in `model`.
bool identified_as_this_printer(const OperationRequest& o, Progress& progress, std::string& model) {
    vudovo::send_initialize();
    progress.step(0, -1);
    model = ask_model(o);
    return ports::names_this_printer(model);
}

int restore(Run& run) {
    const OperationRequest& o = run.request();
    EepromBytes wanted{};
    if (auto e = read_dump(o.command[2], wanted))
        return run.end(run.fail(OPERATION_USAGE_STATUS, *e));
    std::vector<int> addresses;
    if (o.only.empty()) {
        for (int a = 0; a < 256; ++a) addresses.push_back(a);
    } else {
        std::string error;
        auto parsed = parse_address_list(o.only, error);
        if (!parsed) return run.end(run.fail(OPERATION_USAGE_STATUS, error));
        addresses = *parsed;
    }
    std::vector<Row> rows;
    std::string model;
    bool this_model = false, not_taken = false;
    int written = 0;
    const int reads = static_cast<int>(addresses.size());
    // The writes are known only once the reads are done; until then, as many as there are reads.
    Progress progress(write_phases(reads, o.yes ? reads : 0));
    const int status = run.link([&] {
        this_model = identified_as_this_printer(o, progress, model);
        if (!this_model) return;
        for (int a : addresses) {
            progress.step(1, a);
            const int present = read_byte(run.request(), a);
            if (present != wanted[static_cast<std::size_t>(a)])
                rows.push_back({a, present, wanted[static_cast<std::size_t>(a)], std::nullopt});
        }
        if (!o.yes) return;
        progress.set_steps(2, static_cast<int>(rows.size()));
        progress.set_steps(3, static_cast<int>(rows.size()));
        not_taken = !write_verified(o, rows, progress, 2, written);
    });
    progress.finish();
    if (status >= SIGNAL_BASE) {
        run.stopped(o.yes ? writes_stopped(written, rows.size())
                          : "while reading the printer; nothing was written");
    }
    if (status != 0) return run.end(status);
    if (!this_model) return run.end(run.fail(OPERATION_REFUSED_STATUS, refused_model(model)));
    if (o.yes && lost_writes(o)) return run.end(run.fail(OPERATION_USAGE_STATUS, LOST_WRITES));
    run.result()["model"] = model;
    run.result()["written"] = o.yes;
    run.result()["addresses"] = rows_json(rows);
    if (!o.json) {
        std::printf("%s %zu address%s on the printer (%s):\n", o.yes ? "Restored" : "Would restore",
                    rows.size(), rows.size() == 1 ? "" : "es", terminal::shown_text(model).c_str());
        print_rows(rows, o.yes);
        if (!o.yes && !rows.empty())
            std::printf("Nothing was written: add --yes to write these.\n");
    }
    if (not_taken)
        return run.end(run.fail(OPERATION_REFUSED_STATUS,
                                "a write did not read back as written; the restore stopped there"));
    return run.end(0);
}

// The session to undo, from the journal (the one --session names, or the last on this port
// that made a backup), and its backup's bytes.
std::optional<std::string> find_undo(const OperationRequest& o, session::JournalSession& session,
                                     EepromBytes& backup) {
    std::vector<session::JournalSession> sessions;
    int skipped = 0;
    if (auto e = session::read_journal_sessions(o.journal, sessions, skipped)) return e;
    const session::JournalSession* chosen = nullptr;
    const std::string listed = "vudovo-service backups lists the sessions that can be undone";
    if (!o.session.empty()) {
        for (const session::JournalSession& s : sessions) {
            if (s.id == o.session) chosen = &s;
        }
        if (chosen == nullptr)
            return "no session " + terminal::shown_text(o.session) + " in the journal " +
                   terminal::with_home_as_tilde(o.journal) + ": " + listed;
        if (chosen->backup.empty())
            return "session " + chosen->id +
                   " made no backup (--no-backup, or the virtual printer), so it cannot be "
                   "undone";
    } else {
        // An undo is not undone by default: after one that was stopped, the next finishes it.
        for (const session::JournalSession& s : sessions) {
            if (s.port == o.port && !s.backup.empty() && s.undoes.empty() &&
                (chosen == nullptr || s.last_line > chosen->last_line))
                chosen = &s;
        }
        if (chosen == nullptr)
            return "no session on " + terminal::shown_text(o.port) +
                   " with a backup in the journal " + terminal::with_home_as_tilde(o.journal) +
                   ": " + listed + ", and --session ID names one";
    }
    session = *chosen;
    if (auto e = read_dump(session.backup, backup))
        return "the backup of session " + session.id + ": " + *e;
    return std::nullopt;
}

// Puts back what one session wrote, from the backup it made before its first write: exactly
// its addresses, and only on the printer it was made of.
int undo(Run& run) {
    const OperationRequest& o = run.request();
    session::JournalSession session;
    EepromBytes backup{};
    if (auto e = find_undo(o, session, backup))
        return run.end(run.fail(OPERATION_USAGE_STATUS, *e));
    auto wrote = [&](int a) {
        return std::binary_search(session.addresses.begin(), session.addresses.end(), a);
    };
    EepromBytes present{};
    std::vector<Row> rows;
    std::vector<Row> outside;  // the printer against the backup where the session wrote nothing
    std::string model;
    std::optional<std::string> backup_error;
    bool this_model = false, refused = false, not_taken = false;
    int written = 0;
    const int planned = static_cast<int>(session.addresses.size());
    Progress progress(write_phases(256, o.yes ? planned : 0));
    const int status = run.link([&] {
        this_model = identified_as_this_printer(o, progress, model);
        if (!this_model) return;
        for (int a = 0; a < 256; ++a) {
            progress.step(1, a);
            present[static_cast<std::size_t>(a)] = static_cast<std::uint8_t>(read_byte(o, a));
        }
        for (int a = 0; a < 256; ++a) {
            const int now = present[static_cast<std::size_t>(a)];
            const int then = backup[static_cast<std::size_t>(a)];
            if (now == then) continue;
            if (wrote(a))
                rows.push_back({a, now, then, std::nullopt});
            else
                outside.push_back({a, then, now, std::nullopt});
        }
        refused = !outside.empty() && !o.force;
        progress.set_steps(2, o.yes && !refused ? static_cast<int>(rows.size()) : 0);
        progress.set_steps(3, o.yes && !refused ? static_cast<int>(rows.size()) : 0);
        if (refused || !o.yes || rows.empty()) return;
        // This undo is a session's write too: what it changes is backed up first.
        if (o.undoing) o.undoing(session.id);
        if (o.back_up) {
            backup_error = o.back_up(present, model);
            if (backup_error) return;
        }
        not_taken = !write_verified(o, rows, progress, 2, written);
    });
    progress.finish();
    if (status >= SIGNAL_BASE) {
        run.stopped(o.yes && written > 0 ? writes_stopped(written, rows.size())
                                         : "while reading the printer; nothing was written");
    }
    if (status != 0) return run.end(status);
    if (!this_model) return run.end(run.fail(OPERATION_REFUSED_STATUS, refused_model(model)));
    if (backup_error)
        return run.end(run.fail(
            OPERATION_USAGE_STATUS,
            *backup_error + "; nothing was written; give --no-backup to go on without one"));
    const bool wrote_rows = o.yes && !refused;
    if (wrote_rows && lost_writes(o)) return run.end(run.fail(OPERATION_USAGE_STATUS, LOST_WRITES));
    json& r = run.result();
    r["session"] = session.id;
    r["backup"] = session.backup;
    r["model"] = model;
    r["written"] = wrote_rows && !rows.empty();
    r["addresses"] = rows_json(rows);
    if (!outside.empty()) r["differences"] = rows_json(outside);
    std::vector<int> outside_addresses;
    for (const Row& d : outside) outside_addresses.push_back(d.address);
    const std::string outside_text =
        std::to_string(outside.size()) + " address" + (outside.size() == 1 ? "" : "es") +
        " the session did not write (" + address_list_text(outside_addresses) + ")";
    if (!o.json) {
        std::printf("Session %s on %s (%s) wrote %d address%s: %s\n", session.id.c_str(),
                    terminal::shown_text(session.port).c_str(),
                    terminal::shown_text(session.device).c_str(), planned, planned == 1 ? "" : "es",
                    address_list_text(session.addresses).c_str());
        std::printf("Backup: %s\n", terminal::shown_text(session.backup).c_str());
        if (!outside.empty()) {
            std::printf(
                "The printer differs from the backup at %s (old: backup, new: "
                "printer):\n",
                outside_text.c_str());
            print_rows(outside, false);
        }
        if (refused) {
            // Nothing is planned on a printer the backup may not be of.
        } else if (rows.empty()) {
            std::printf(
                "Nothing to undo: the printer holds the backup's bytes at every address "
                "the session wrote.\n");
        } else {
            std::printf("%s %zu address%s on the printer (%s):\n",
                        o.yes ? "Put back" : "Would put back", rows.size(),
                        rows.size() == 1 ? "" : "es", terminal::shown_text(model).c_str());
            print_rows(rows, o.yes);
            if (!o.yes) std::printf("Nothing was written: add --yes to write these.\n");
        }
    }
    if (refused)
        return run.end(
            run.fail(OPERATION_REFUSED_STATUS,
                     "the printer's EEPROM differs from the backup at " + outside_text +
                         ": another printer, or changed since; nothing was written (--force undoes "
                         "the session's writes all the same)"));
    if (!outside.empty())
        std::fprintf(stderr,
                     "vudovo-service: --force: the printer differs from the backup at %s; "
                     "those were left as they are\n",
                     outside_text.c_str());
    if (not_taken)
        return run.end(run.fail(OPERATION_REFUSED_STATUS,
                                "a write did not read back as written; the undo stopped there"));
    return run.end(0);
}

// The backups in their directory, each with the sessions whose writes it can undo.
int list_backups(Run& run) {
    namespace fs = std::filesystem;
    const OperationRequest& o = run.request();
    std::vector<session::JournalSession> sessions;
    int skipped = 0;
    if (auto e = session::read_journal_sessions(o.journal, sessions, skipped))
        return run.end(run.fail(OPERATION_USAGE_STATUS, *e));
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(o.backups, ec)) {
        std::error_code type_ec;
        if (entry.is_regular_file(type_ec) && entry.path().extension() == ".bin")
            files.push_back(entry.path().string());
    }
    if (ec && ec != std::errc::no_such_file_or_directory)
        return run.end(run.fail(OPERATION_USAGE_STATUS,
                                "cannot list the backups in " + o.backups + ": " + ec.message()));
    std::sort(files.begin(), files.end());
    auto same_file = [](const std::string& a, const std::string& b) {
        std::error_code e;
        return a == b || fs::equivalent(a, b, e);
    };
    // A backup a session names that is not in the directory (removed, or kept elsewhere).
    for (const session::JournalSession& s : sessions) {
        if (s.backup.empty()) continue;
        if (std::none_of(files.begin(), files.end(),
                         [&](const std::string& f) { return same_file(f, s.backup); }))
            files.push_back(s.backup);
    }
    json list = json::array();
    int unbacked = 0;
    for (const session::JournalSession& s : sessions) unbacked += s.backup.empty();
    if (!o.json) std::printf("Backups in %s:\n", terminal::with_home_as_tilde(o.backups).c_str());
    for (const std::string& f : files) {
        std::error_code e;
        const bool exists = fs::is_regular_file(f, e);
        json entry = {{"file", f}, {"exists", exists}, {"sessions", json::array()}};
        if (!o.json)
            std::printf("%s%s\n", terminal::shown_text(f).c_str(), exists ? "" : "  (missing)");
        int listed = 0;
        for (const session::JournalSession& s : sessions) {
            if (s.backup.empty() || !same_file(f, s.backup)) continue;
            json addresses = json::array();
            for (int a : s.addresses) addresses.push_back(hex2(a));
            json session = {{"session", s.id},
                            {"port", s.port},
                            {"device", s.device},
                            {"writes", s.writes},
                            {"addresses", addresses}};
            if (!s.undoes.empty()) session["undoes"] = s.undoes;
            entry["sessions"].push_back(session);
            ++listed;
            const std::string undid =
                s.undoes.empty() ? std::string() : ", undoing " + terminal::shown_text(s.undoes);
            if (!o.json)
                std::printf(
                    "  session %s on %s (%s)%s: %d write%s to %zu address%s: %s\n", s.id.c_str(),
                    terminal::shown_text(s.port).c_str(), terminal::shown_text(s.device).c_str(),
                    undid.c_str(), s.writes, s.writes == 1 ? "" : "s", s.addresses.size(),
                    s.addresses.size() == 1 ? "" : "es", address_list_text(s.addresses).c_str());
        }
        if (!o.json && listed == 0) std::printf("  no write in the journal names it\n");
        list.push_back(entry);
    }
    if (!o.json) {
        if (files.empty()) std::printf("  none\n");
        if (unbacked > 0)
            std::printf(
                "%d session%s in the journal made no backup (--no-backup, or the "
                "virtual printer).\n",
                unbacked, unbacked == 1 ? "" : "s");
        if (skipped > 0)
            std::printf("%d line%s of the journal %s not a whole write of a session.\n", skipped,
                        skipped == 1 ? "" : "s", skipped == 1 ? "is" : "are");
    }
    run.result()["directory"] = o.backups;
    run.result()["backups"] = list;
    return run.end(0);
}

// What each operation takes besides the options of every session (--port, --trace, --eeprom,
// --pages, --force, --json).
struct Takes {
    const char* name;
    bool clear, yes, output, only, session;
};
constexpr Takes TAKES[] = {
    {"identify", false, false, false, false, false},
    {"counter", true, true, false, false, false},
    {"eeprom dump", false, false, true, false, false},
    {"eeprom diff", false, false, false, false, false},
    {"eeprom restore", false, true, false, true, false},
    {"undo", false, true, false, false, true},
    {"backups", false, false, false, false, false},
};

struct Help {
    const char* name;
    const char* text;
};
constexpr Help HELPS[] = {
    {"identify",
     "Usage: vudovo-service [OPTION]... identify [--json]\n"
     "Asks the printer for its model name with the program's identification request\n"
     "and prints it. Writes nothing.\n"
     "Exit status: 0 answered; 1 the link failed; 2 bad use, or a result not written.\n"},
    {"counter",
     "Usage: vudovo-service [OPTION]... counter [--json]\n"
     "       vudovo-service [OPTION]... counter --clear --yes [--json]\n"
     "Reads the waste ink pad counter (EEPROM 2C and 2D) as the protect counter\n"
     "screen does. With --clear --yes it identifies the printer, writes both bytes to\n"
     "0 as the screen clears them, waits its second, and reads the counter back.\n"
     "Exit status: 0 read (and cleared); 1 the link failed; 2 bad use, or a write\n"
     "the EEPROM did not keep; 4 another model, or a counter that did not read 0.\n"},
    {"eeprom dump",
     "Usage: vudovo-service [OPTION]... eeprom dump [-o FILE|-] [--json]\n"
     "Reads all 256 EEPROM bytes, one EEPROM read request each (a real printer:\n"
     "about 3 minutes), and prints a hex dump, or writes the 256 bytes to FILE (a new\n"
     "file, written whole; - for standard output when it is not a terminal). Writes\n"
     "nothing to the printer.\n"
     "Exit status: 0 read; 1 the link failed; 2 bad use, FILE exists or cannot be\n"
     "written (checked before the first read).\n"},
    {"eeprom diff",
     "Usage: vudovo-service [OPTION]... eeprom diff FILE [FILE2] [--json]\n"
     "Compares a dump with the printer's EEPROM (read as eeprom dump does), or two\n"
     "dumps with each other without a printer, and lists the differing addresses by\n"
     "name.\n"
     "Exit status: 0 the same; 4 they differ; 1 the link failed; 2 bad use, or a file\n"
     "that is not a dump.\n"},
    {"eeprom restore",
     "Usage: vudovo-service [OPTION]... eeprom restore FILE [--only LIST] [--yes]\n"
     "                                  [--json]\n"
     "Identifies the printer, reads the addresses (all, or LIST: hex 2C,2D,F0-F7),\n"
     "and plans the writes that differ from FILE. With --yes it writes them in\n"
     "ascending order with the program's EEPROM write frame, reading each back\n"
     "before the next.\n"
     "Exit status: 0 restored (or planned); 1 the link failed; 2 bad use, or a write\n"
     "the EEPROM did not keep; 4 another model, or a write that did not read back.\n"},
    {"undo",
     "Usage: vudovo-service [OPTION]... undo [--session ID] [--yes] [--force] [--json]\n"
     "Puts back what one session wrote to a real printer's EEPROM, from the backup it\n"
     "made before its first write: the session ID names (see vudovo-service\n"
     "backups), or else the last on this --port that made a backup and is no undo\n"
     "itself (a stopped undo is finished by the next, not undone). It identifies\n"
     "the printer, reads all 256 bytes, and plans the writes of the session's\n"
     "addresses that differ from the backup. Where the printer differs from the\n"
     "backup at an address the session did not write, it is another printer or was\n"
     "changed since, and the undo is refused unless --force. With --yes it backs up\n"
     "the EEPROM as it is (an undo is a session too), then writes in ascending order,\n"
     "reading each back before the next.\n"
     "Exit status: 0 undone (or planned, or nothing to undo); 1 the link failed; 2 bad\n"
     "use, no such session or backup, or a write the EEPROM did not keep; 4 another\n"
     "model, bytes outside the session that differ, or a write that did not read back.\n"},
    {"backups",
     "Usage: vudovo-service [OPTION]... backups [--json]\n"
     "Lists the EEPROM backups in $XDG_STATE_HOME/vudovo-service/backups, each with\n"
     "the sessions of the journal that made it: their ID, port, printer and the\n"
     "addresses they wrote. Talks to no printer.\n"
     "Exit status: 0 listed; 2 the journal or the directory cannot be read.\n"},
};

}  // namespace

int read_eeprom_image(ports::ReplyChannel* channel, machine::Machine& pc, EepromBytes& bytes,
                      std::string& model, const std::function<void(int)>& progress,
                      std::string& error) {
    vudovo::lpt_base = vudovo::read_lpt1_base();
    OperationRequest o;
    o.channel = channel;
    Run run(o, &pc);
    const int status = run.link([&] {
        model = ask_model(o);
        for (int a = 0; a < 256; ++a) {
            if (progress) progress(a);
            bytes[static_cast<std::size_t>(a)] = static_cast<std::uint8_t>(read_byte(o, a));
        }
        if (progress) progress(256);
    });
    if (status != 0) error = run.error();
    return status;
}

bool writes_eeprom(const OperationRequest& o) {
    const std::string name = operation_name(o.command);
    return (name == "counter" && o.clear && o.yes) ||
           ((name == "eeprom restore" || name == "undo") && o.yes);
}

std::string operation_name(const std::vector<std::string>& command) {
    if (command.empty()) return {};
    if (command[0] == "identify" || command[0] == "counter" || command[0] == "undo" ||
        command[0] == "backups")
        return command[0];
    if (command[0] == "eeprom" && command.size() >= 2 &&
        (command[1] == "dump" || command[1] == "diff" || command[1] == "restore"))
        return "eeprom " + command[1];
    return {};
}

std::string operation_help(const std::string& name) {
    for (const Help& h : HELPS) {
        if (name == h.name) return h.text;
    }
    return {};
}

std::optional<std::string> check_request(const OperationRequest& o) {
    const std::string name = operation_name(o.command);
    if (name.empty()) {
        if (!o.command.empty() && o.command[0] == "eeprom")
            return std::string(
                "eeprom takes dump, diff or restore: see vudovo-service help "
                "\"eeprom dump\"");
        return "unknown operation: see vudovo-service --help";
    }
    const std::size_t words = o.command.size();
    if ((name == "identify" || name == "counter" || name == "eeprom dump" || name == "undo" ||
         name == "backups") &&
        words != (name == "eeprom dump" ? 2u : 1u))
        return name + " takes no further words: " + o.command.back();
    if (name == "eeprom diff" && (words < 3 || words > 4))
        return "eeprom diff FILE [FILE2]: one dump to compare with the printer, or two";
    if (name == "eeprom restore" && words != 3)
        return "eeprom restore FILE [--only LIST] [--yes]: one dump";
    const Takes* takes = nullptr;
    for (const Takes& t : TAKES) {
        if (name == t.name) takes = &t;
    }
    auto refuse = [&](const char* option) {
        return std::string(option) + " is not an option of " + name + " (see vudovo-service " +
               name + " --help)";
    };
    if (o.clear && !takes->clear) return refuse("--clear");
    if (o.yes && !takes->yes) return refuse("--yes");
    if (!o.output.empty() && !takes->output) return refuse("-o");
    if (!o.only.empty() && !takes->only) return refuse("--only");
    if (!o.session.empty() && !takes->session) return refuse("--session");
    if (name == "counter" && o.yes && !o.clear)
        return std::string("counter --yes goes with --clear");
    if (name == "counter" && o.clear && !o.yes)
        return std::string("counter --clear writes the EEPROM: add --yes to do it");
    if (!o.only.empty()) {
        std::string error;
        if (!parse_address_list(o.only, error)) return error;
    }
    if (o.output == "-") {
        if (::isatty(STDOUT_FILENO))
            return std::string(
                "-o - writes the 256 bytes to standard output, which is a "
                "terminal: redirect it (>FILE) or give a file");
        if (o.json) return std::string("-o - and --json both want standard output");
    } else if (!o.output.empty()) {
        if (auto e = check_dump_output(o.output)) return e;
    }
    for (std::size_t i = 2; i < words && name != "eeprom dump"; ++i) {
        EepromBytes bytes{};
        if (auto e = read_dump(o.command[i], bytes)) return e;
    }
    if (name == "undo") {
        session::JournalSession session;
        EepromBytes backup{};
        if (auto e = find_undo(o, session, backup)) return e;
    }
    return std::nullopt;
}

bool needs_printer(const OperationRequest& o) {
    const std::string name = operation_name(o.command);
    return !(name == "eeprom diff" && o.command.size() == 4) && name != "backups";
}

int run_operation(const OperationRequest& o, machine::Machine* pc) {
    if (pc != nullptr) vudovo::lpt_base = vudovo::read_lpt1_base();
    Run run(o, pc);
    if (auto e = check_request(o)) return run.end(run.fail(OPERATION_USAGE_STATUS, *e));
    const std::string name = operation_name(o.command);
    if (name == "identify") return identify(run);
    if (name == "counter") return counter(run);
    if (name == "eeprom dump") return dump(run);
    if (name == "eeprom diff") return diff(run);
    if (name == "undo") return undo(run);
    if (name == "backups") return list_backups(run);
    return restore(run);
}

}  // namespace operations
