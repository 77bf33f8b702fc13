// vudovo-service: the service program on a PC of its own, shown in the terminal, with the
// virtual printer on LPT1.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>

#include "app/app.h"
#include "host/options.h"
#include "host/ppdev_port.h"
#include "host/real_clock.h"
#include "host/terminal_view.h"
#include "machine/machine.h"
#include "printer/eeprom.h"
#include "printer/trace.h"
#include "printer/virtual_printer.h"

namespace {

volatile std::sig_atomic_t pending_signal = 0;

extern "C" void on_signal(int signo) {
    pending_signal = signo;
}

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
constexpr int PORT_STATUS = 3;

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

    std::ofstream trace_file;
    if (!options->trace.empty()) {
        trace_file.open(options->trace, std::ios::out | std::ios::trunc);
        if (!trace_file) {
            std::fprintf(stderr, "vudovo-service: cannot write trace file %s\n",
                         options->trace.c_str());
            return USAGE_STATUS;
        }
    }
    printer::Trace trace(trace_file.is_open() ? &trace_file : nullptr);
    host::RealClock clock;

    // LPT1 is either a real port or the virtual printer with its files.
    std::unique_ptr<host::PpdevPort> real_port;
    std::unique_ptr<printer::VirtualPrinter> virtual_printer;
    std::optional<printer::EepromFile> eeprom_file;
    std::string save_error;
    std::string status_line;
    if (!options->port.empty()) {
        std::string port_error;
        real_port = host::PpdevPort::open(options->port, clock, trace, port_error);
        if (!real_port) {
            std::fprintf(stderr, "vudovo-service: %s\n", port_error.c_str());
            return PORT_STATUS;
        }
        status_line = "LPT1: parallel port " + options->port;
    } else {
        const std::string state_dir = host::default_state_directory();
        if (options->eeprom.empty()) options->eeprom = state_dir + "/eeprom.bin";
        if (options->pages.empty()) options->pages = state_dir + "/pages";
        for (const std::string& dir :
             {std::filesystem::path(options->eeprom).parent_path().string(), options->pages}) {
            if (dir.empty()) continue;
            if (auto e = host::make_directories(dir); !e.empty()) {
                std::fprintf(stderr, "vudovo-service: %s\n", e.c_str());
                return USAGE_STATUS;
            }
        }
        eeprom_file.emplace(options->eeprom);
        printer::EepromImage image{};
        if (auto e = eeprom_file->load(image)) {
            std::fprintf(stderr, "vudovo-service: %s\n", e->c_str());
            return USAGE_STATUS;
        }
        virtual_printer = std::make_unique<printer::VirtualPrinter>(clock, trace);
        virtual_printer->eeprom() = printer::Eeprom(image);
        virtual_printer->eeprom().on_change([&](const printer::EepromImage& bytes) {
            if (auto e = eeprom_file->save(bytes)) save_error = *e;
        });
        virtual_printer->pages().set_pages_directory(options->pages);
        status_line =
            "LPT1: virtual printer  EEPROM " + options->eeprom + "  pages " + options->pages;
    }
    machine::LptDevice* lpt1 =
        real_port ? static_cast<machine::LptDevice*>(real_port.get()) : virtual_printer.get();

    install_signal_handlers();
    clock.set_between_slices(end_on_signal);
    int status = 0;
    std::string last_screen;
    {
        host::TerminalView view(status_line);
        host::TerminalKeys keys(view);
        machine::Machine pc(clock, keys, lpt1);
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
    real_port.reset();  // control 0C, port released, device closed
    trace.end_line();
    if (status != 0 && status < 128) {
        // The last screen holds the message of a fatal end: leave it readable.
        std::fputs(last_screen.c_str(), stdout);
    }
    if (!save_error.empty()) std::fprintf(stderr, "vudovo-service: %s\n", save_error.c_str());
    return status;
}
