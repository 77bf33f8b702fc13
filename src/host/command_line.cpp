// SPDX-License-Identifier: MIT
#include "host/command_line.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "host/backup.h"
#include "link/port.h"
#include "machine/machine.h"
#include "session/state_files.h"
#include "session/wait_bound.h"
#include "io/shown_text.h"
#include "terminal/terminal_check.h"

namespace host {

namespace {

// The first option given that only the command-line operations take, or null.
const char* operations_only_option(const Options& o) {
    return o.json               ? "--json"
           : o.yes              ? "--yes"
           : o.clear            ? "--clear"
           : !o.output.empty()  ? "-o"
           : !o.only.empty()    ? "--only"
           : o.wait_given       ? "--wait"
           : o.pace_given       ? "--pace"
           : !o.session.empty() ? "--session"
                                : nullptr;
}

}  // namespace

std::string screen_option_refusal(const Options& o) {
    const char* taken = operations_only_option(o);
    if (taken == nullptr) return {};
    return std::string(taken) +
           " is an option of the command-line operations, not of the screens (see "
           "vudovo-service --help)";
}

std::string operation_option_refusal(const Options& o) {
    const operations::OperationRequest request = request_of(o, o.port);
    const std::string name = operations::operation_name(o.command);
    auto refuse = [&](const char* option, const std::string& why = {}) {
        return std::string(option) + " is not an option of " + name + why +
               " (see vudovo-service " + name + " --help)";
    };
    if (!operations::needs_printer(request)) {
        const std::string why = ": it talks to no printer";
        if (!o.port.empty()) return refuse("--port", why);
        if (!o.trace.empty()) return refuse("--trace", why);
        if (!o.eeprom.empty()) return refuse("--eeprom", why);
        if (!o.pages.empty()) return refuse("--pages", why);
        if (o.wait_given) return refuse("--wait", why);
        if (o.pace_given) return refuse("--pace", why);
    }
    if (o.no_backup && !operations::writes_eeprom(request))
        return refuse("--no-backup", ": it writes nothing");
    if (!o.port.empty() && !o.eeprom.empty())
        return refuse("--eeprom", " with --port: it is the virtual printer's file");
    if (!o.port.empty() && !o.pages.empty())
        return refuse("--pages", " with --port: they are the virtual printer's pages");
    return {};
}

std::string list_ports_refusal(const Options& o) {
    if (!o.command.empty())
        return "--list-ports takes no operation: " + io::shown_text(o.command.front());
    const char* taken = !o.eeprom.empty()  ? "--eeprom"
                        : !o.pages.empty() ? "--pages"
                        : !o.trace.empty() ? "--trace"
                        : !o.port.empty()  ? "--port"
                        : o.force          ? "--force"
                        : o.no_backup      ? "--no-backup"
                                           : operations_only_option(o);
    if (taken == nullptr) return {};
    return std::string(taken) + " is not an option of --list-ports";
}

int refuse(bool json, const std::string& operation, const std::string& port, int status,
           const std::string& message, bool try_help) {
    std::fprintf(stderr, "vudovo-service: %s\n", message.c_str());
    if (try_help) std::fprintf(stderr, "%s\n", TRY_HELP);
    if (json) {
        const nlohmann::json doc = {
            {"operation", operation.empty() ? nlohmann::json(nullptr) : nlohmann::json(operation)},
            {"port", port.empty() ? std::string("virtual") : port},
            {"device", ""},
            {"status", status},
            {"error", message}};
        std::fputs(
            (doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n").c_str(),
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
    r.journal = session::journal_path();
    r.backups = session::backup_directory();
    return r;
}

namespace {

void say_backed_up(const std::string& path) {
    std::fprintf(stderr, "vudovo-service: the printer's EEPROM is backed up to %s\n", path.c_str());
}

}  // namespace

// An operation on the session's LPT1. A wait for a printer that is not ready is said on stderr
// after a second (there is no status line) and given up once the printer has needed attention
// for --wait seconds (a busy one after the busy grace too): the program's readiness waits and a
// port's own wait in a BIOS print alike. A real printer's EEPROM is backed up by the operation
// itself, once it knows the printer is this model, before its first write.
int run_operation(session::Session& session, const Options& o) {
    operations::OperationRequest request = request_of(o, o.port);
    request.undoing = [&session](const std::string& id) { session.set_undoes(id); };
    if (session.real_printer() && !o.no_backup && operations::writes_eeprom(request)) {
        request.back_up = [&session](const operations::EepromBytes& bytes,
                                     const std::string& model) -> std::optional<std::string> {
            std::string error;
            const auto path = save_backup(session, bytes, model, error);
            if (!path) return error;
            say_backed_up(*path);
            return std::nullopt;
        };
    }
    operations::OperationKeys keys;
    machine::Machine pc(session.clock(), keys, &session.lpt1());
    session::StopGuard& guard = session.guard();
    session::WaitBound wait(
        guard, session.clock(), static_cast<std::uint64_t>(o.wait_s),
        [](const std::string& state) {
            std::fprintf(stderr, "vudovo-service: %s\n", state.c_str());
        },
        [](const std::string& reason) { operations::give_up(reason); });
    session.real_clock().set_between_slices([&] {
        wait.between_slices();
        guard.check();
    });
    pc.set_wait_observer([&](machine::WaitKind kind) {
        if (kind != machine::WaitKind::Printer) session.flush_port();
        guard.check();
    });
    request.device = session.port_device_id();
    if (o.pace == "port") request.channel = &session.replies();
    request.writes_lost = [&session] { return !session.eeprom_save_failure().empty(); };
    request.identified = [&session](const std::string& model) { session.name_device(model); };
    session.say_failures_at_once();
    int status = 0;
    try {
        status = operations::run_operation(request, &pc);
    } catch (const machine::ProgramExit& e) {
        status = e.status;  // a stop request
    }
    session.real_clock().set_between_slices({});
    session.finish_printer();
    return status;
}

int help(const Options& o) {
    const std::vector<std::string>& w = o.command;
    if (w.empty()) {
        std::fputs(usage_text(), stdout);
        return 0;
    }
    std::string words;
    for (const std::string& word : w) words += (words.empty() ? "" : " ") + word;
    if (o.help_word && w.size() == 1 && w[0] == "help") {
        std::fputs(
            "Usage: vudovo-service help OPERATION\n"
            "       vudovo-service OPERATION --help\n"
            "Shows the help of one operation: identify, counter, eeprom dump, eeprom diff,\n"
            "eeprom restore (help eeprom: all three), undo, backups. vudovo-service --help\n"
            "shows the options and the exit statuses.\n",
            stdout);
        return 0;
    }
    if (w.size() == 1 && w[0] == "eeprom") {
        bool first = true;
        for (const char* name : {"eeprom dump", "eeprom diff", "eeprom restore"}) {
            std::fputs(first ? "" : "\n", stdout);
            std::fputs(operations::operation_help(name).c_str(), stdout);
            first = false;
        }
        return 0;
    }
    const std::string name = operations::operation_name(w);
    const std::size_t name_words = name.find(' ') == std::string::npos ? 1 : 2;
    if (name.empty()) {
        std::fprintf(stderr, "vudovo-service: no operation '%s'\n%s\n",
                     io::shown_text(words).c_str(), TRY_HELP);
        return session::SETUP_STATUS;
    }
    // help takes one operation name; OPERATION --help may follow a whole command line.
    if (o.help_word && w.size() > name_words) {
        std::fprintf(stderr, "vudovo-service: help takes one operation, not '%s'\n%s\n",
                     io::shown_text(words).c_str(), TRY_HELP);
        return session::SETUP_STATUS;
    }
    std::fputs(operations::operation_help(name).c_str(), stdout);
    return 0;
}

}  // namespace host
