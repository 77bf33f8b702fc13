// vudovo-service: the service program on a PC of its own, shown in the terminal, with the
// virtual printer, a real parallel port or a USB printer on LPT1.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "host/options.h"
#include "host/screens.h"
#include "link/port.h"
#include "operations/operations.h"
#include "ports/list_ports.h"
#include "session/readiness_watch.h"
#include "session/session.h"
#include "session/state_files.h"
#include "terminal/terminal_view.h"

namespace {

// A standard stream closed by the caller (identify >&-) is held open on /dev/null, so that no
// file the session opens takes its number; a result written there has not been delivered.
bool closed_at_start[3] = {};
void hold_standard_streams() {
    for (int fd = 0; fd < 3; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        closed_at_start[fd] = true;
        const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

// As coreutils' close_stdout: what the reader of standard output did not get is a failure.
int delivered(int status, bool wrote_results) {
    const bool flushed = std::fflush(stdout) == 0 && !std::ferror(stdout);
    const int err = errno;
    if (!flushed || (wrote_results && closed_at_start[1])) {
        std::fprintf(stderr,
                     "vudovo-service: the result could not be written to standard "
                     "output: %s\n",
                     closed_at_start[1] ? "it is closed" : std::strerror(err));
        return status == 0 || status == host::OPERATION_REFUSED_STATUS ? host::SETUP_STATUS
                                                                       : status;
    }
    if (std::fflush(stderr) != 0 && (status == 0 || status == host::OPERATION_REFUSED_STATUS))
        return host::SETUP_STATUS;
    return status;
}

host::OperationRequest request_of(const host::Options& o, const std::string& port) {
    host::OperationRequest r;
    r.command = o.command;
    r.json = o.json;
    r.yes = o.yes;
    r.clear = o.clear;
    r.output = o.output;
    r.only = o.only;
    r.port = port.empty() ? "virtual" : port;
    return r;
}

// An operation on the session's LPT1. A wait for a printer that is not ready is said on stderr
// after a second (there is no status line) and given up with Esc, as a technician would, once
// the printer has needed attention for --wait seconds (a busy one after the busy grace too); the
// program then ends with its own text.
int run_operation(host::Session& session, const host::Options& o) {
    host::OperationKeys keys;
    machine::Machine pc(session.clock(), keys, &session.lpt1());
    host::StopGuard& guard = session.guard();
    host::ReadinessWatch watch;
    std::string said;
    std::uint64_t said_at_s = 0;
    guard.on_status([&](std::uint8_t s) {
        const std::uint64_t now = session.clock().now_us();
        const std::string text = watch.observe(s, now);
        if (text.empty()) return;
        const std::uint64_t waited_s = watch.waited_us(now) / 1'000'000;
        // Once at a second, then every five.
        if (said.empty() || waited_s >= said_at_s + 5) {
            const std::string plain = text.substr(0, text.find(';'));
            std::fprintf(stderr, "vudovo-service: %s\n", plain.c_str());
            said = plain;
            said_at_s = waited_s;
        }
        const std::uint64_t limit_s =
            static_cast<std::uint64_t>(o.wait_s) +
            (vudovo::printer_needs_attention(s) ? 0 : vudovo::PRINTER_BUSY_GRACE_MS / 1000);
        if (waited_s >= limit_s) keys.type_esc();
    });
    guard.on_taken([&] {
        watch.ready();
        said.clear();
    });
    session.real_clock().set_between_slices([&] { guard.check(); });
    pc.set_wait_observer([&](machine::WaitKind kind) {
        if (kind != machine::WaitKind::Printer) session.flush_port();
        guard.check();
    });
    host::OperationRequest request = request_of(o, o.port);
    request.device = session.device_id();
    request.writes_lost = [&session] { return !session.eeprom_save_failure().empty(); };
    request.identified = [&session](const std::string& model) { session.name_device(model); };
    session.say_failures_at_once();
    int status = 0;
    try {
        status = host::run_operation(request, &pc);
    } catch (const machine::ProgramExit& e) {
        status = e.status;  // a stop request
    }
    session.real_clock().set_between_slices({});
    guard.on_status({});
    guard.on_taken({});
    session.finish_printer();
    return status;
}

int help(const host::Options& o) {
    if (o.command.empty()) {
        std::fputs(host::usage_text(), stdout);
        return 0;
    }
    std::string name;
    for (const std::string& w : o.command) name += (name.empty() ? "" : " ") + w;
    const std::string text = host::operation_help(host::operation_name(o.command));
    if (text.empty()) {
        std::fprintf(stderr, "vudovo-service: no operation \"%s\": see vudovo-service --help\n",
                     name.c_str());
        return host::SETUP_STATUS;
    }
    std::fputs(text.c_str(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    hold_standard_streams();
    // A reader that goes away (a trace or the results to a pipe) is a failed write, said and
    // counted, not a death in the middle of a frame.
    std::signal(SIGPIPE, SIG_IGN);
    std::string error;
    auto options = host::parse_options(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "vudovo-service: %s\n%s", error.c_str(), host::usage_text());
        return host::SETUP_STATUS;
    }
    if (options->help) return delivered(help(*options), true);
    if (options->version) {
        std::printf("vudovo-service %s\n", VUDOVO_VERSION);
        return delivered(0, true);
    }
    if (options->list_ports) return delivered(host::list_ports(), true);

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
        const host::OperationRequest request = request_of(*options, options->port);
        if (auto e = host::check_request(request)) {
            std::fprintf(stderr, "vudovo-service: %s\n", e->c_str());
            return host::SETUP_STATUS;
        }
        if (!host::needs_printer(request))
            return delivered(host::run_operation(request, nullptr), true);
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
    status = operation ? run_operation(*session, *options) : host::run_screens(*session);
    return delivered(session->end(status), operation);
}
