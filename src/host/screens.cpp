// SPDX-License-Identifier: MIT
#include "host/screens.h"

#include <cstdio>
#include <string>

#include "app/app.h"
#include "host/backup.h"
#include "link/port.h"
#include "machine/machine.h"
#include "session/readiness_watch.h"
#include "terminal/terminal_view.h"

namespace host {

int run_screens(session::Session& session, bool no_backup) {
    session::StopGuard& guard = session.guard();
    machine::Clock& clock = session.clock();
    session::ReadinessWatch watch;
    int status = 0;
    std::string backup_said;
    std::string last_screen;
    {
        terminal::StatusLine line{session.status_label(), {}};
        for (const auto& [name, path] : session.status_files()) line.files.push_back({name, path});
        terminal::TerminalView view(std::move(line));
        // Nothing that outlives the view speaks to it: the hooks go before it does.
        struct Unhook {
            session::Session& session;
            ~Unhook() {
                session.on_report({});
                session.real_clock().set_between_slices({});
                session::StopGuard& g = session.guard();
                g.on_deferred({});
                g.on_status({});
                g.on_taken({});
                g.on_lost({});
                if (printer::VirtualPrinter* printer = session.virtual_printer())
                    printer->on_page({});
            }
        } unhook{session};
        session.on_report([&](const std::string& m) { view.set_notice(m); });
        view.set_stop_handler([](int signo) { session::StopGuard::request(signo); });
        guard.on_deferred([&](const std::string& what) {
            view.set_notice("Stopping once " + what + " is complete (again to stop at once)", true);
        });
        guard.on_status(
            [&](std::uint8_t s) { view.set_wait_notice(watch.observe(s, clock.now_us())); });
        // Once the printer takes bytes again, the bytes the wait lost stay said for a while.
        std::size_t lost_said = 0;
        guard.on_taken([&] {
            watch.ready();
            view.set_wait_notice({});
            if (guard.bytes_lost() > lost_said) {
                lost_said = guard.bytes_lost();
                view.set_notice(std::to_string(lost_said) + (lost_said == 1 ? " byte" : " bytes") +
                                " lost to the BIOS time-out in this session: what was printed "
                                "meanwhile is incomplete\x1f" +
                                std::to_string(lost_said) + " bytes lost to the BIOS time-out");
            }
        });
        if (printer::VirtualPrinter* printer = session.virtual_printer()) {
            printer->on_page([&](const std::string& path, const std::string& page_error) {
                if (!path.empty()) view.set_last_page(path);
                if (!page_error.empty()) session.report(page_error);
            });
        }
        // The terminal is read while the program pauses too, so Ctrl+C is seen during long work.
        // A byte the printer does not take keeps the program inside the BIOS print call, on
        // any path (the DOS stream, single bytes, blocks): the status line says so.
        guard.on_lost(
            [&] { view.set_wait_notice(watch.observe_print(clock.now_us(), guard.bytes_lost())); });
        session.real_clock().set_between_slices([&] {
            view.pump();
            session.deliver_pages();
            if (guard.in_bios_print())
                view.set_wait_notice(watch.observe_print(clock.now_us(), guard.bytes_lost(),
                                                         guard.print_wait_status()));
            guard.check();
        });
        terminal::TerminalKeys keys(view);
        machine::Machine pc(clock, keys, &session.lpt1());
        if (session.real_printer() && !no_backup) {
            // The backup is the session's first work: on a machine of its own (its screen is
            // never shown) whose keys are the terminal's, with the same status line, waits and
            // stops as the program's, so that Esc gives up a wait and Ctrl+C stops.
            std::string error;
            int backup_status = 0;
            std::optional<std::string> path;
            {
                terminal::TerminalKeys backup_keys(view);
                machine::Machine backup_pc(clock, backup_keys, &session.lpt1());
                // The view shows the program's screen, blank until the program starts, and the
                // status line over it.
                backup_pc.set_wait_observer([&](machine::WaitKind kind) {
                    if (kind != machine::WaitKind::Printer) session.flush_port();
                    view.pump();
                    guard.check();
                    view.update(pc.screen());
                });
                path = back_up_eeprom(
                    session, backup_pc,
                    [&](int done) {
                        view.pump();
                        view.update(pc.screen());
                        if (done % 16 == 0)
                            view.set_notice(
                                "Backing up the printer's EEPROM before the first write: " +
                                    std::to_string(done) + " of 256",
                                true);
                    },
                    error, backup_status);
            }
            if (!path) {
                view.close();
                std::fprintf(stderr, "vudovo-service: %s\n", error.c_str());
                return backup_status;
            }
            view.set_notice({});  // the line names the port again; the backup is said at the end
            view.set_wait_notice({});
            backup_said = "the printer's EEPROM is backed up to " + *path;
        }
        pc.set_wait_observer([&](machine::WaitKind kind) {
            // What is gathered for a USB printer goes out before the program gives it time.
            if (kind != machine::WaitKind::Printer) session.flush_port();
            // What was sent reaches the trace file before the program waits.
            if (kind != machine::WaitKind::Printer) session.trace().end_line();
            session.deliver_pages();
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
            // A write withheld is said at the end (a port gone the session says itself).
            if (!e.reason.empty() && e.status != vudovo::LINK_FAILURE_STATUS)
                session.report(e.reason);
        }
        session.finish_printer();
        last_screen = pc.screen().dump();
        view.close();
    }
    if (!backup_said.empty()) std::fprintf(stderr, "vudovo-service: %s\n", backup_said.c_str());
    if (status == vudovo::LINK_FAILURE_STATUS) {
        // The last screen holds the message of a fatal end: leave it readable.
        std::fputs(last_screen.c_str(), stdout);
        if (const std::string cut = guard.under_way(); !cut.empty())
            std::fprintf(stderr, "vudovo-service: the link failed during %s\n", cut.c_str());
    }
    return status;
}

}  // namespace host
