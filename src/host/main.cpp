// vudovo-service: the service program on a PC of its own, shown in the terminal, with the
// virtual printer, a real parallel port or a USB printer on LPT1.
#include <clocale>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "host/options.h"
#include "host/screens.h"
#include "operations/operations.h"
#include "ports/list_ports.h"
#include "session/session.h"
#include "session/state_files.h"
#include "terminal/terminal_view.h"

namespace {

int run_operation(host::Session& session, const host::Options& o) {
    host::NoKeys no_keys;
    machine::Machine pc(session.clock(), no_keys, &session.lpt1());
    host::StopGuard& guard = session.guard();
    session.real_clock().set_between_slices([&] { guard.check(); });
    pc.set_wait_observer([&](machine::WaitKind kind) {
        if (kind != machine::WaitKind::Printer) session.flush_port();
        guard.check();
    });
    host::OperationRequest request;
    request.command = o.command;
    request.json = o.json;
    request.yes = o.yes;
    request.clear = o.clear;
    request.output = o.output;
    request.only = o.only;
    request.writes_lost = [&session] { return !session.eeprom_save_failure().empty(); };
    session.say_failures_at_once();
    int status = 0;
    try {
        status = host::run_operation(request, pc);
    } catch (const machine::ProgramExit& e) {
        status = e.status;  // a stop request
    }
    session.real_clock().set_between_slices({});
    session.finish_printer();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    // A reader that goes away (a trace or the results to a pipe) is a failed write, said and
    // counted, not a death in the middle of a frame.
    std::signal(SIGPIPE, SIG_IGN);
    std::string error;
    auto options = host::parse_options(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "vudovo-service: %s\n%s", error.c_str(), host::usage_text());
        return host::SETUP_STATUS;
    }
    if (options->help) {
        std::fputs(host::usage_text(), stdout);
        return 0;
    }
    if (options->version) {
        std::printf("vudovo-service %s\n", VUDOVO_VERSION);
        return 0;
    }
    if (options->list_ports) return host::list_ports();

    host::SessionSettings settings;
    settings.eeprom = options->eeprom;
    settings.pages = options->pages;
    settings.trace = options->trace;
    settings.port = options->port;
    settings.force = options->force;
    settings.operation = !options->command.empty();
    settings.terminal_refusal = host::terminal_refusal;
    // The files an operation reads or writes: never the trace's.
    const auto& words = options->command;
    if (words.size() >= 3 && words[0] == "eeprom") {
        for (std::size_t i = 2; i < words.size(); ++i)
            settings.other_files.emplace_back("eeprom " + words[1] + " FILE", words[i]);
    }
    if (!options->output.empty()) settings.other_files.emplace_back("-o", options->output);
    if (settings.port.empty()) {
        const std::string state_dir = host::default_state_directory();
        if (settings.eeprom.empty()) settings.eeprom = state_dir + "/eeprom.bin";
        if (settings.pages.empty()) settings.pages = state_dir + "/pages";
    }
    int status = 0;
    auto session = host::Session::open(settings, status, error);
    if (!session) {
        std::fprintf(stderr, "vudovo-service: %s\n", error.c_str());
        return status;
    }
    status = settings.operation ? run_operation(*session, *options) : host::run_screens(*session);
    return session->end(status);
}
