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
    auto options = host::parse_options(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "vudovo-service: %s\n%s", error.c_str(), host::usage_text());
        return session::SETUP_STATUS;
    }
    if (options->help) return host::delivered(host::help(*options), true);
    if (options->version) {
        std::printf("vudovo-service %s\n", VUDOVO_VERSION);
        return host::delivered(0, true);
    }
    if (options->list_ports) return host::delivered(ports::list_ports(), true);

    const bool operation = !options->command.empty();
    if (!operation) {
        if (std::string e = host::screen_option_refusal(*options); !e.empty()) {
            std::fprintf(stderr, "vudovo-service: %s\n", e.c_str());
            return session::SETUP_STATUS;
        }
    } else {
        // Refused before any port is opened or any byte sent.
        const operations::OperationRequest request = host::request_of(*options, options->port);
        if (auto e = operations::check_request(request)) {
            std::fprintf(stderr, "vudovo-service: %s\n", e->c_str());
            return session::SETUP_STATUS;
        }
        if (!operations::needs_printer(request))
            return host::delivered(operations::run_operation(request, nullptr), true);
    }

    const session::SessionSettings settings = host::session_settings(*options);
    int status = 0;
    auto session = session::Session::open(settings, status, error);
    if (!session) {
        std::fprintf(stderr, "vudovo-service: %s\n", error.c_str());
        return status;
    }
    status = operation ? host::run_operation(*session, *options)
                       : host::run_screens(*session, options->no_backup);
    return host::delivered(session->end(status), operation);
}
