// SPDX-License-Identifier: MIT
// vudovo-service: the service program on a PC of its own, shown in the terminal, with the
// virtual printer, a real parallel port or a USB printer on LPT1.
#include <clocale>
#include <cstdio>
#include <string>

#include "host/command_line.h"
#include "host/options.h"
#include "host/screens.h"
#include "host/standard_streams.h"
#include "operations/operations.h"
#include "ports/list_ports.h"
#include "session/session.h"

int main(int argc, char** argv) {
    // Every signal counts from the start: a stop before the first file or port is opened is a
    // stop, not a death by the signal's default.
    session::StopGuard::install_signal_handlers();
    std::setlocale(LC_ALL, "");
    host::hold_standard_streams();
    std::string error;
    bool json_meant = false;
    auto options = host::parse_options(argc, argv, error, &json_meant);
    if (!options) {
        // The parser's own word on --json: abbreviated, or meant with a value it does not take.
        return host::delivered(host::refuse(json_meant, "", "", session::SETUP_STATUS,
                                            io::Reason::Usage, error, true, true),
                               json_meant);
    }
    // --json asks for one document whatever the run: what gives text refuses in one.
    const bool json = options->json;
    if (json && (options->help || options->version)) {
        const std::string e = std::string(options->help_word ? "help"
                                          : options->help    ? "--help"
                                                             : "--version") +
                              " gives text, not a document: leave out --json";
        return host::delivered(
            host::refuse(true, "", "", session::SETUP_STATUS, io::Reason::Usage, e, true, true),
            true);
    }
    if (options->help) return host::delivered(host::help(*options), true);
    if (options->version) {
        std::printf("vudovo-service %s\n", VUDOVO_VERSION);
        return host::delivered(0, true);
    }
    if (options->list_ports) {
        if (std::string e = host::list_ports_refusal(*options); !e.empty())
            return host::delivered(
                host::refuse(json, "", "", session::SETUP_STATUS, io::Reason::Usage, e, true, true),
                json);
        return host::delivered(ports::list_ports(), true);
    }

    const bool operation = !options->command.empty();
    const std::string name = operations::operation_name(options->command);
    auto refused = [&](int status, io::Reason reason, const std::string& message) {
        return host::delivered(host::refuse(json, name, options->port, status, reason, message),
                               json);
    };
    if (!operation) {
        if (std::string e = host::screen_option_refusal(*options); !e.empty())
            return refused(session::SETUP_STATUS, io::Reason::Usage, e);
    } else {
        // Refused before any port is opened or any byte sent.
        const operations::OperationRequest request = host::request_of(*options, options->port);
        io::Reason why = io::Reason::None;
        if (auto e = operations::check_request(request, &why))
            return refused(session::SETUP_STATUS, why, *e);
        if (!operations::needs_printer(request)) {
            operations::NoWritesHost no_port;
            return host::delivered(operations::run_operation(request, no_port, nullptr), true);
        }
    }
    // A stop before anything is opened ends here.
    if (const int signo = session::StopGuard::requested_signal(); signo != 0)
        return refused(128 + signo, io::Reason::Stopped,
                       "stopped (signal " + std::to_string(signo) +
                           ") before the session began; nothing was done");

    const session::SessionSettings settings = host::session_settings(*options);
    int status = 0;
    io::Reason why = io::Reason::None;
    auto session = session::Session::open(settings, status, error, &why);
    if (!session) return refused(status, why, error);
    status = operation ? host::run_operation(*session, *options)
                       : host::run_screens(*session, options->no_backup);
    return host::delivered(session->end(status), operation);
}
