// SPDX-License-Identifier: MIT
#include "host/command_line.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "host/backup.h"
#include "host/standard_streams.h"
#include "io/shown_text.h"
#include "link/port.h"
#include "machine/machine.h"
#include "session/state_files.h"
#include "session/wait_bound.h"
#include "terminal/terminal_check.h"

namespace host {

std::string screen_option_refusal(const Options& o) {
    return operations::screens_refusal(o.given).value_or(std::string());
}

std::string list_ports_refusal(const Options& o) {
    if (!o.command.empty())
        return "--list-ports takes no operation: " + io::shown_text(o.command.front());
    return operations::list_ports_refusal(o.given).value_or(std::string());
}

int refuse(bool json, const std::string& operation, const std::string& port, int status,
           io::Reason reason, const std::string& message, bool try_help, bool unread) {
    std::fprintf(stderr, "vudovo-service: %s\n", message.c_str());
    if (try_help) std::fprintf(stderr, "%s\n", TRY_HELP);
    if (json) {
        const nlohmann::json doc = {
            {"operation", operation.empty() ? nlohmann::json(nullptr) : nlohmann::json(operation)},
            {"port", unread         ? nlohmann::json(nullptr)
                     : port.empty() ? nlohmann::json("virtual")
                                    : nlohmann::json(port)},
            {"device", ""},
            {"status", status},
            {"error", message},
            {"reason", io::reason_code(reason)}};
        // ASCII only: no C1 control or bidirectional override reaches a terminal.
        std::fputs(
            (doc.dump(2, ' ', true, nlohmann::json::error_handler_t::replace) + "\n").c_str(),
            stdout);
    }
    return status;
}

session::SessionSettings session_settings(const Options& o) {
    session::SessionSettings settings;
    settings.eeprom = o.eeprom;
    settings.pages = o.pages;
    settings.trace = o.trace;
    settings.port = o.port;
    settings.force = o.force;
    settings.operation = !o.command.empty();
    if (settings.operation) settings.what = operations::operation_name(o.command);
    settings.terminal_refusal = terminal::terminal_refusal;
    // The files an operation reads or writes: never the trace's.
    const auto& words = o.command;
    if (words.size() >= 3 && words[0] == "eeprom") {
        for (std::size_t i = 2; i < words.size(); ++i)
            settings.other_files.emplace_back("eeprom " + words[1] + " FILE", words[i]);
    }
    if (!o.output.empty() && o.output != "-") settings.other_files.emplace_back("-o", o.output);
    if (settings.port.empty()) {
        const std::string state_dir = session::default_state_directory();
        if (settings.eeprom.empty()) settings.eeprom = state_dir + "/eeprom.bin";
        if (settings.pages.empty()) settings.pages = state_dir + "/pages";
    }
    return settings;
}

operations::OperationRequest request_of(const Options& o, const std::string& port) {
    operations::OperationRequest r;
    r.command = o.command;
    r.json = o.json;
    r.yes = o.yes;
    r.clear = o.clear;
    r.output = o.output;
    r.only = o.only;
    r.port = port.empty() ? "virtual" : port;
    r.session = o.session;
    r.force = o.force;
    r.printer = o.printer;
    r.since = o.since;
    r.given = o.given;
    r.record = session::record_path();
    r.journal = session::journal_path();
    r.backups = session::backup_directory();
    return r;
}

// What a session gives an operation: its port's channel and device ID, the backup before the
// first write on a real printer, the service record told of the model and of an undo.
class SessionHost final : public operations::OperationHost {
  public:
    SessionHost(session::Session& session, const Options& o, bool backs_up)
        : session_(session), channel_(o.pace == "port"), backs_up_(backs_up) {}
    ports::ReplyReader* replies() override { return channel_ ? &session_.replies() : nullptr; }
    std::string device() const override { return session_.port_device_id(); }
    void identified(const std::string& model) override { session_.name_device(model); }
    bool backs_up() const override { return backs_up_; }
    std::optional<std::string> back_up(const operations::EepromBytes& bytes,
                                       const std::string& model) override {
        std::string error;
        const auto path = save_backup(session_, bytes, model, error);
        if (!path) return error;
        std::fprintf(stderr, "vudovo-service: the printer's EEPROM is backed up to %s\n",
                     io::shown_path(*path).c_str());
        return std::nullopt;
    }
    bool writes_lost() const override { return !session_.eeprom_save_failure().empty(); }
    void undoing(const std::string& id) override {
        if (auto e = session_.set_undoes(id)) session_.report(*e);
    }
    Conclusion ended(int status, const std::string& error) override {
        session_.set_outcome(error);
        const session::Session::Conclusion c = session_.conclude(status);
        return {c.status, c.error, c.reason};
    }
    std::optional<bool> recorded() const override { return session_.recorded(); }
    int output_failed(int status, int err) override {
        const int exit = undelivered_status(status, err);
        session_.amend_end(exit);
        return exit;
    }
    std::size_t writes_taken() const override { return session_.writes_taken().size(); }

  private:
    session::Session& session_;
    bool channel_;
    bool backs_up_;
};

// An operation on the session's LPT1. A wait for a printer that is not ready is said on stderr
// after a second (there is no status line) and given up once the printer has needed attention
// for --wait seconds (a busy one after the busy grace too): the program's readiness waits and a
// port's own wait in a BIOS print alike. A real printer's EEPROM is backed up by the operation
// itself, once it knows the printer is this model, before its first write.
int run_operation(session::Session& session, const Options& o) {
    const operations::OperationRequest request = request_of(o, o.port);
    SessionHost host(session, o,
                     session.real_printer() && !o.no_backup && operations::writes_eeprom(request));
    operations::OperationKeys keys;
    machine::Machine pc(session.clock(), keys, &session.lpt1());
    session::StopGuard& guard = session.guard();
    session::WaitBound wait(
        guard, session.clock(), static_cast<std::uint64_t>(o.wait_s),
        [](const std::string& state) {
            std::fprintf(stderr, "vudovo-service: %s\n", state.c_str());
        },
        [](io::Reason code, const std::string& reason) { operations::give_up(code, reason); });
    // A stop that waits for a safe point is said at once: there is no status line.
    auto deferred = guard.on_deferred([](const std::string& what) {
        std::fprintf(stderr,
                     "vudovo-service: stopping once %s is complete (again to stop at once)\n",
                     what.c_str());
    });
    auto slices = session.real_clock().set_between_slices([&] {
        wait.between_slices();
        guard.check();
    });
    pc.set_wait_observer([&](machine::WaitKind kind) {
        // What is gathered for a USB printer goes out, and what was sent reaches the trace
        // file, before the program gives the printer time.
        if (kind != machine::WaitKind::Printer) {
            session.flush_port();
            session.trace().end_line();
        }
        guard.check();
    });
    session.say_failures_at_once();
    int status = 0;
    try {
        status = operations::run_operation(request, host, &pc);
    } catch (const machine::ProgramExit& e) {
        status = e.status;  // a stop request
    }
    slices.release();
    session.finish_printer();
    return status;
}

int help(const Options& o) {
    const std::vector<std::string>& w = o.command;
    if (w.empty()) {
        std::fputs(usage_text().c_str(), stdout);
        return 0;
    }
    std::string words;
    for (const std::string& word : w) words += (words.empty() ? "" : " ") + word;
    if (o.help_word && w.size() == 1 && w[0] == "help") {
        std::fputs(operations::help_of_help().c_str(), stdout);
        return 0;
    }
    // "eeprom" alone: the help of every operation that begins with it.
    if (w.size() == 1 && operations::find_operation(w) == nullptr &&
        operations::is_operation_word(w[0])) {
        bool first = true;
        for (const operations::OperationSpec& op : operations::operations_table()) {
            const std::string name = op.name;
            if (name.rfind(w[0] + " ", 0) != 0) continue;
            std::fputs(first ? "" : "\n", stdout);
            std::fputs(operations::operation_help(op).c_str(), stdout);
            first = false;
        }
        return 0;
    }
    const operations::OperationSpec* op = operations::find_operation(w);
    if (op == nullptr) {
        std::fprintf(stderr, "vudovo-service: no operation '%s'\n%s\n",
                     io::shown_text(words).c_str(), TRY_HELP);
        return session::SETUP_STATUS;
    }
    const std::string name = op->name;
    const std::size_t name_words = name.find(' ') == std::string::npos ? 1 : 2;
    // help takes one operation name; OPERATION --help may follow a whole command line.
    if (o.help_word && w.size() > name_words) {
        std::fprintf(stderr, "vudovo-service: help takes one operation, not '%s'\n%s\n",
                     io::shown_text(words).c_str(), TRY_HELP);
        return session::SETUP_STATUS;
    }
    std::fputs(operations::operation_help(*op).c_str(), stdout);
    return 0;
}

}  // namespace host
