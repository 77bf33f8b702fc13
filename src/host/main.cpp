// vudovo-service: the service program on a PC of its own, shown in the terminal, with the
// virtual printer, a real parallel port or a USB printer on LPT1.
#include <clocale>
#include <csignal>
#include <cstdio>
#include <string>

#include "host/command_line.h"
#include "host/options.h"
#include "host/screens.h"
#include "host/standard_streams.h"
#include "operations/operations.h"
#include "ports/list_ports.h"
#include "session/session.h"
#include "session/state_files.h"
#include "terminal/terminal_check.h"

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    host::hold_standard_streams();
    // A reader that goes away (a trace or the results to a pipe) is a failed write, said and
    // counted, not a death in the middle of a frame.
    std::signal(SIGPIPE, SIG_IGN);
    std::string error;
    auto options = host::parse_options(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "vudovo-service: %s\n%s", error.c_str(), host::usage_text());
        return host::SETUP_STATUS;
    }
    if (options->help) return host::delivered(host::help(*options), true);
    if (options->version) {
        std::printf("vudovo-service %s\n", VUDOVO_VERSION);
        return host::delivered(0, true);
    }
    if (options->list_ports) return host::delivered(host::list_ports(), true);

    const bool operation = !options->command.empty();
    if (!operation) {
        const char* taken = options->json              ? "--json"
                            : options->yes             ? "--yes"
                            : options->clear           ? "--clear"
                            : !options->output.empty() ? "-o"
                            : !options->only.empty()   ? "--only"
                            : options->wait_given      ? "--wait"
                                                       : nullptr;
        if (taken != nullptr) {
            std::fprintf(stderr,
                         "vudovo-service: %s is an option of the command-line operations, not "
                         "of the screens (see vudovo-service --help)\n",
                         taken);
            return host::SETUP_STATUS;
        }
    } else {
        // Refused before any port is opened or any byte sent.
        const host::OperationRequest request = host::request_of(*options, options->port);
        if (auto e = host::check_request(request)) {
            std::fprintf(stderr, "vudovo-service: %s\n", e->c_str());
            return host::SETUP_STATUS;
        }
        if (!host::needs_printer(request))
            return host::delivered(host::run_operation(request, nullptr), true);
    }

    host::SessionSettings settings;
    settings.eeprom = options->eeprom;
    settings.pages = options->pages;
    settings.trace = options->trace;
    settings.port = options->port;
    settings.force = options->force;
    settings.operation = operation;
    settings.terminal_refusal = host::terminal_refusal;
    // The files an operation reads or writes: never the trace's.
    const auto& words = options->command;
    if (words.size() >= 3 && words[0] == "eeprom") {
        for (std::size_t i = 2; i < words.size(); ++i)
            settings.other_files.emplace_back("eeprom " + words[1] + " FILE", words[i]);
    }
    if (!options->output.empty() && options->output != "-")
        settings.other_files.emplace_back("-o", options->output);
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
    status = operation ? host::run_operation(*session, *options) : host::run_screens(*session);
    return host::delivered(session->end(status), operation);
}
