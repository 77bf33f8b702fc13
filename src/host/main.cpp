// vudovo-service: the service program on a PC of its own, shown in the terminal, with the
// virtual printer on LPT1.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "app/app.h"
#include "host/options.h"
#include "host/real_clock.h"
#include "host/terminal_view.h"
#include "machine/machine.h"
#include "printer/eeprom.h"
#include "printer/trace.h"
#include "printer/virtual_printer.h"

namespace {

volatile std::sig_atomic_t pending_signal = 0;

extern "C" void on_signal(int signo) { pending_signal = signo; }

void install_signal_handlers() {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &sa, nullptr);
}

// A signal ends the program the way its own end does, so the terminal is restored.
void end_on_signal() {
    if (pending_signal != 0) throw machine::ProgramExit{128 + pending_signal};
}

constexpr int USAGE_STATUS = 2;

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    auto options = host::parse_options(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "vudovo-service: %s\n%s", error.c_str(), host::usage_text());
        return USAGE_STATUS;
    }
    if (options->help) {
        std::fputs(host::usage_text(), stdout);
        return 0;
    }
    if (options->version) {
        std::printf("vudovo-service %s\n", VUDOVO_VERSION);
        return 0;
    }

    const std::string state_dir = host::default_state_directory();
    if (options->eeprom.empty() || options->pages.empty()) {
        if (auto e = host::make_directories(state_dir); !e.empty()) {
            std::fprintf(stderr, "vudovo-service: %s\n", e.c_str());
            return USAGE_STATUS;
        }
    }
    if (options->eeprom.empty()) options->eeprom = state_dir + "/eeprom.bin";
    if (options->pages.empty()) options->pages = state_dir + "/pages";
    if (auto e = host::make_directories(options->pages); !e.empty()) {
        std::fprintf(stderr, "vudovo-service: %s\n", e.c_str());
        return USAGE_STATUS;
    }

    std::ofstream trace_file;
    if (!options->trace.empty()) {
        trace_file.open(options->trace, std::ios::out | std::ios::trunc);
        if (!trace_file) {
            std::fprintf(stderr, "vudovo-service: cannot write trace file %s\n", options->trace.c_str());
            return USAGE_STATUS;
        }
    }
    printer::Trace trace(trace_file.is_open() ? &trace_file : nullptr);

    printer::EepromFile eeprom_file(options->eeprom);
    printer::EepromImage image{};
    if (auto e = eeprom_file.load(image)) {
        std::fprintf(stderr, "vudovo-service: %s\n", e->c_str());
        return USAGE_STATUS;
    }

    host::RealClock clock;
    printer::VirtualPrinter lpt1(clock, trace);
    lpt1.eeprom() = printer::Eeprom(image);
    std::string save_error;
    lpt1.eeprom().on_change([&](const printer::EepromImage& bytes) {
        if (auto e = eeprom_file.save(bytes)) save_error = *e;
    });
    lpt1.pages().set_pages_directory(options->pages);

    install_signal_handlers();
    clock.set_between_slices(end_on_signal);
    int status = 0;
    std::string last_screen;
    {
        host::TerminalView view("LPT1: virtual printer  EEPROM " + options->eeprom + "  pages " +
                                options->pages);
        host::TerminalKeys keys(view);
        machine::Machine pc(clock, keys, &lpt1);
        pc.set_wait_observer([&](machine::WaitKind) {
            end_on_signal();
            view.update(pc.screen());
        });
        try {
            status = vudovo::main();
        } catch (const machine::ProgramExit& e) {
            status = e.status;
        }
        last_screen = pc.screen().dump();
        view.close();
    }
    trace.end_line();
    if (status != 0 && status < 128) {
        // The last screen holds the message of a fatal end: leave it readable.
        std::fputs(last_screen.c_str(), stdout);
    }
    if (!save_error.empty()) std::fprintf(stderr, "vudovo-service: %s\n", save_error.c_str());
    return status;
}
