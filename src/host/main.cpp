// vudovo-service: the service program on a PC of its own, shown in the terminal, with the
// virtual printer, a real parallel port or a USB printer on LPT1.
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

#include "app/app.h"
#include "ports/device_id.h"
#include "host/eeprom_watch.h"
#include "host/operations.h"
#include "host/options.h"
#include "ports/ppdev_port.h"
#include "host/readiness_watch.h"
#include "host/real_clock.h"
#include "host/stop_guard.h"
#include "terminal/terminal_view.h"
#include "ports/usb_listing.h"
#include "ports/usb_port.h"
#include "machine/machine.h"
#include "printer/eeprom.h"
#include "printer/page.h"
#include "printer/trace.h"
#include "printer/virtual_printer.h"

namespace {

constexpr int SETUP_STATUS = 2;  // bad options, unusable files or terminal, a file write failed
constexpr int PORT_STATUS = 3;

int fail_setup(const std::string& message) {
    std::fprintf(stderr, "vudovo-service: %s\n", message.c_str());
    return SETUP_STATUS;
}

// Whether two paths name one file: the same inode where both exist, else the same path once
// symlinks and dots are resolved.
bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    std::error_code ea, eb;
    auto ca = std::filesystem::weakly_canonical(a, ea);
    auto cb = std::filesystem::weakly_canonical(b, eb);
    return !ea && !eb && ca == cb;
}

// Two of the files the session writes that are one file: the trace would truncate the EEPROM
// image before it is read, or pages would land in it.
std::string conflicting_paths(const host::Options& o) {
    struct Named {
        const char* option;
        const std::string& path;
    };
    const Named files[] = {{"--eeprom", o.eeprom}, {"--trace", o.trace}, {"--pages", o.pages}};
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = i + 1; j < 3; ++j) {
            const auto& x = files[i];
            const auto& y = files[j];
            if (x.path.empty() || y.path.empty() || x.path == "-" || y.path == "-") continue;
            if (same_file(x.path, y.path))
                return std::string(x.option) + " and " + y.option + " name the same file (" +
                       x.path + "); give each its own";
        }
    }
    return {};
}

// --list-ports: the parallel ports with what the kernel's probe found on them, then the USB
// printers with their device IDs and whether they can answer.
int list_ports() {
    int found = 0;
    glob_t g{};
    if (::glob("/dev/parport[0-9]*", 0, nullptr, &g) == 0) {
        for (std::size_t i = 0; i < g.gl_pathc; ++i) {
            const host::DeviceId id = host::probe_device_id(g.gl_pathv[i]);
            std::printf("%-16s parallel port  %s\n", g.gl_pathv[i],
                        id.known() ? id.text().c_str() : "(no device ID probed)");
            ++found;
        }
    }
    ::globfree(&g);
    std::string error;
    auto printers = host::list_usb_printers(error);
    if (!printers) {
        std::fprintf(stderr, "vudovo-service: %s\n", error.c_str());
    } else {
        for (const host::UsbPrinter& p : *printers) {
            const host::DeviceId id = host::parse_device_id(p.device_id);
            char vid_pid[16];
            std::snprintf(vid_pid, sizeof vid_pid, "%04x:%04x", p.vendor, p.product);
            std::printf("%-16s USB %s  %s  %s\n", ("usb:" + p.location).c_str(), vid_pid,
                        p.bidirectional ? "bidirectional " : "unidirectional",
                        id.known() ? id.text().c_str() : ("(" + p.note + ")").c_str());
            ++found;
        }
    }
    if (found == 0) std::fprintf(stderr, "vudovo-service: no parallel port or USB printer found\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    std::string error;
    auto options = host::parse_options(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "vudovo-service: %s\n%s", error.c_str(), host::usage_text());
        return SETUP_STATUS;
    }
    if (options->help) {
        std::fputs(host::usage_text(), stdout);
        return 0;
    }
    if (options->version) {
        std::printf("vudovo-service %s\n", VUDOVO_VERSION);
        return 0;
    }

    if (options->list_ports) return list_ports();

    const bool trace_to_stderr = options->trace == "-";
    if (trace_to_stderr && ::isatty(STDERR_FILENO))
        return fail_setup(
            "--trace - writes to standard error, which is this terminal: redirect it "
            "(2>FILE) or give a file");
    if (options->port.empty()) {
        const std::string state_dir = host::default_state_directory();
        if (options->eeprom.empty()) options->eeprom = state_dir + "/eeprom.bin";
        if (options->pages.empty()) options->pages = state_dir + "/pages";
    }
    if (std::string conflict = conflicting_paths(*options); !conflict.empty())
        return fail_setup(conflict);

    // Operations on the virtual printer run on a virtual clock: nothing there needs real time.
    const bool operation = !options->command.empty();
    host::RealClock real_clock;
    machine::VirtualClock virtual_clock;
    machine::Clock& clock = operation && options->port.empty()
                                ? static_cast<machine::Clock&>(virtual_clock)
                                : static_cast<machine::Clock&>(real_clock);
    std::ofstream trace_file;
    printer::Trace trace;
    std::vector<std::string> failures;  // file writes that failed during the session
    std::function<void(const std::string&)> report = [&](const std::string& m) {
        failures.push_back(m);
    };

    // LPT1 is a real parallel port, a USB printer, or the virtual printer with its files.
    std::unique_ptr<host::PpdevPort> real_port;
    std::unique_ptr<host::UsbPort> usb_port;
    std::unique_ptr<printer::VirtualPrinter> virtual_printer;
    std::optional<printer::EepromFile> eeprom_file;
    std::string status_line;
    std::string device_id = "virtual printer";  // for the journal
    // Another model would have its EEPROM written by the destination step before any
    // identification: refused unless --force.
    auto other_model = [&](const host::DeviceId& id, const std::string& where) {
        if (!id.known() || host::is_this_printer(id) || options->force) return false;
        std::fprintf(stderr,
                     "vudovo-service: the printer on %s reports itself as %s, not the "
                     "Revur VUDOVO 710; this program would write its EEPROM at the first "
                     "screen. Give --force to go on all the same.\n",
                     where.c_str(), id.text().c_str());
        return true;
    };
    if (host::names_usb_port(options->port)) {
        auto selector = host::parse_usb_selector(options->port, error);
        if (!selector) return fail_setup(error);
        std::string port_error;
        usb_port = host::UsbPort::open(*selector, clock, trace, port_error);
        if (!usb_port) {
            std::fprintf(stderr, "vudovo-service: %s\n", port_error.c_str());
            return PORT_STATUS;
        }
        const host::DeviceId id = host::parse_device_id(usb_port->device_id());
        device_id = id.known() ? id.text() : std::string();
        if (other_model(id, usb_port->name())) return PORT_STATUS;
        status_line = "LPT1: USB printer " + usb_port->name() +
                      (id.known() ? " (" + id.text() + ")" : std::string(" (no device ID)"));
        if (std::string refusal = host::terminal_refusal(); !operation && !refusal.empty())
            return fail_setup(refusal);
    } else if (!options->port.empty()) {
        device_id.clear();
        std::string port_printer;
        // What the kernel's probe found on the port, before any byte of ours.
        const host::DeviceId id = host::probe_device_id(options->port);
        if (id.known()) {
            port_printer = " (" + id.text() + ")";
            device_id = id.text();
            if (other_model(id, options->port)) return PORT_STATUS;
        }
        std::string port_error;
        real_port = host::PpdevPort::open(options->port, clock, trace, port_error);
        if (!real_port) {
            std::fprintf(stderr, "vudovo-service: %s\n", port_error.c_str());
            return PORT_STATUS;
        }
        status_line = "LPT1: parallel port " + options->port + port_printer;
        if (std::string refusal = host::terminal_refusal(); !operation && !refusal.empty())
            return fail_setup(refusal);
    } else {
        // Nothing is created before the terminal is known to work.
        if (std::string refusal = host::terminal_refusal(); !operation && !refusal.empty())
            return fail_setup(refusal);
        // Captions would be blank without their font: refused now, not found out on paper.
        if (auto e = printer::check_caption_font()) return fail_setup(*e);
        // The EEPROM file is checked before the pages directory is made.
        const std::string eeprom_dir =
            std::filesystem::path(options->eeprom).parent_path().string();
        if (!eeprom_dir.empty()) {
            if (auto e = host::make_directories(eeprom_dir); !e.empty()) return fail_setup(e);
        }
        eeprom_file.emplace(options->eeprom);
        printer::EepromImage image{};
        if (auto e = eeprom_file->load(image)) return fail_setup(*e);
        if (auto e = host::make_directories(options->pages); !e.empty()) return fail_setup(e);
        virtual_printer = std::make_unique<printer::VirtualPrinter>(clock, trace);
        virtual_printer->keep_received(false);
        virtual_printer->pages().keep_last_page(false);
        virtual_printer->eeprom() = printer::Eeprom(image);
        virtual_printer->eeprom().on_change([&](const printer::EepromImage& bytes) {
            if (auto e = eeprom_file->save(bytes)) report("EEPROM change not saved: " + *e);
        });
        virtual_printer->pages().set_pages_directory(options->pages);
        status_line = "LPT1: virtual printer  EEPROM " +
                      host::with_home_as_tilde(eeprom_file->path()) + "  pages " +
                      host::with_home_as_tilde(options->pages);
    }
    // The trace is opened once the EEPROM image is safely read: it never names that file.
    if (trace_to_stderr) {
        trace.set_output(&std::cerr);
    } else if (!options->trace.empty()) {
        trace_file.open(options->trace, std::ios::out | std::ios::trunc);
        if (!trace_file) return fail_setup("cannot write trace file " + options->trace);
        trace.set_output(&trace_file);
    }
    trace.on_error([&] {
        report("the trace " +
               (trace_to_stderr ? std::string("on standard error") : options->trace) +
               " could not be written (" + std::strerror(errno) + "); it is incomplete");
    });
    machine::LptDevice& lpt1 = real_port  ? static_cast<machine::LptDevice&>(*real_port)
                               : usb_port ? static_cast<machine::LptDevice&>(*usb_port)
                                          : static_cast<machine::LptDevice&>(*virtual_printer);

    // Every EEPROM write of the session goes to the journal.
    const std::string state_dir = host::default_state_directory();
    if (auto e = host::make_directories(state_dir); !e.empty()) return fail_setup(e);
    host::WriteJournal journal(state_dir + "/journal.log",
                               options->port.empty() ? "virtual" : options->port, device_id);
    host::EepromWatch eeprom_watch(lpt1, journal);
    eeprom_watch.on_error([&](const std::string& m) { report(m); });

    host::StopGuard::install_signal_handlers();
    host::StopGuard guard(eeprom_watch);
    // However the session ends: the port put back, the notes and failures said, and a failed
    // file write makes an otherwise normal end status 2.
    auto end_of_session = [&](int status) {
        real_port.reset();  // control 0C, port released, device closed
        if (usb_port) {
            usb_port->close();  // what is gathered sent, interface released, driver bound again
            if (!usb_port->failure().empty())
                std::fprintf(stderr, "vudovo-service: %s\n", usb_port->failure().c_str());
            if (usb_port->bytes_lost() != 0)
                std::fprintf(stderr, "vudovo-service: %zu bytes were not taken by the printer\n",
                             usb_port->bytes_lost());
            usb_port.reset();
        }
        trace.end_line();
        if (!guard.note().empty())
            std::fprintf(stderr, "vudovo-service: %s\n", guard.note().c_str());
        for (const std::string& f : failures)
            std::fprintf(stderr, "vudovo-service: %s\n", f.c_str());
        return !failures.empty() && status == 0 ? SETUP_STATUS : status;
    };
    if (operation) {
        host::NoKeys no_keys;
        machine::Machine pc(clock, no_keys, &guard);
        real_clock.set_between_slices([&] { guard.check(); });
        pc.set_wait_observer([&](machine::WaitKind kind) {
            if (usb_port && kind != machine::WaitKind::Printer) usb_port->flush();
            guard.check();
        });
        int status = 0;
        try {
            status = host::run_operation(*options, pc);
        } catch (const machine::ProgramExit& e) {
            status = e.status;  // a stop request
        }
        if (virtual_printer) virtual_printer->finish();
        return end_of_session(status);
    }
    host::ReadinessWatch watch;
    int status = 0;
    std::string last_screen;
    {
        host::TerminalView view(status_line);
        report = [&](const std::string& m) {
            failures.push_back(m);
            view.set_notice(m);
        };
        view.set_stop_handler([](int signo) { host::StopGuard::request(signo); });
        guard.on_deferred([&](const std::string& what) {
            view.set_notice("Stopping once " + what + " is complete (again to stop at once)");
        });
        guard.on_status(
            [&](std::uint8_t s) { view.set_wait_notice(watch.observe(s, clock.now_us())); });
        guard.on_taken([&] {
            watch.ready();
            view.set_wait_notice({});
        });
        if (virtual_printer) {
            virtual_printer->on_page([&](const std::string& path, const std::string& page_error) {
                if (!path.empty()) view.set_last_page(path);
                if (!page_error.empty()) report(page_error);
            });
        }
        host::TerminalKeys keys(view);
        machine::Machine pc(clock, keys, &guard);
        // The terminal is read while the program pauses too, so Ctrl+C is seen during long work.
        real_clock.set_between_slices([&] {
            view.pump();
            guard.check();
        });
        pc.set_wait_observer([&](machine::WaitKind kind) {
            // What is gathered for a USB printer goes out before the program gives it time.
            if (usb_port && kind != machine::WaitKind::Printer) usb_port->flush();
            // What was sent reaches the trace file before the program waits.
            if (kind != machine::WaitKind::Printer) trace.end_line();
            if (kind == machine::WaitKind::Key)
                guard.key_wait();
            else
                view.pump();
            guard.check();
            view.update(pc.screen());
        });
        try {
            status = vudovo::main();
        } catch (const machine::ProgramExit& e) {
            status = e.status;
        }
        // However the session ended, a sheet with ink on it comes out of the virtual printer.
        if (virtual_printer) virtual_printer->finish();
        last_screen = pc.screen().dump();
        view.close();
    }
    if (status != 0 && status < 128) {
        // The last screen holds the message of a fatal end: leave it readable.
        std::fputs(last_screen.c_str(), stdout);
        if (const std::string cut = guard.under_way(); !cut.empty())
            std::fprintf(stderr, "vudovo-service: the link failed during %s\n", cut.c_str());
    }
    return end_of_session(status);
}
