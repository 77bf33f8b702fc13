// SPDX-License-Identifier: MIT
#include "host/screens.h"

#include <cstdio>
#include <optional>
#include <string>

#include "app/app.h"
#include "console/console.h"
#include "host/backup.h"
#include "link/port.h"
#include "machine/machine.h"
#include "session/readiness_watch.h"
#include "terminal/terminal_view.h"

namespace host {

io::Notice stopping_notice(const std::string& what) {
    const std::string brief = what.substr(0, what.find(" ("));
    return {"Stopping once " + what + " is complete (again to stop at once)",
            "Stopping once " + brief + " is complete (again to stop at once)",
            "Stopping at a safe point (again to stop at once)", "Stopping (again to stop at once)",
            "Stopping (again: at once)"};
}

bool keys_between_slices(terminal::TerminalView& view, session::StopGuard& guard) {
    view.pump();
    if (!guard.in_bios_print() || !guard.print_wait_status() || !view.typed(vudovo::KEY_ESC))
        return false;
    // Esc typed while the printer holds the BIOS print call: the call ends as on its time-out,
    // and the program's own readiness wait takes the Esc at once.
    guard.end_print_wait();
    return true;
}

namespace {

terminal::StatusLine status_line_of(const session::Session& session) {
    terminal::StatusLine line{session.status_label(), {}};
    for (const auto& [name, path] : session.status_files()) line.files.push_back({name, path});
    return line;
}

// One run of the screens: the terminal view, the program's machine on the session's LPT1, and
// the session's hooks, one method each. The hooks are held by the run and let go before the
// view ends, so nothing that outlives it speaks to it.
class ScreensRun {
  public:
    explicit ScreensRun(session::Session& session)
        : session_(session),
          guard_(session.guard()),
          clock_(session.clock()),
          view_(status_line_of(session)),
          keys_(view_),
          pc_(clock_, keys_, &session.lpt1()) {
        view_.set_stop_handler([](int signo) { session::StopGuard::request(signo); });
        holds_.report = session_.on_report([this](const std::string& m) { view_.set_notice(m); });
        // Said before the screens stood: the record could not be opened. They run all the same.
        if (std::string n = session_.record_notice(); !n.empty()) view_.set_notice(n, true);
        holds_.deferred = guard_.on_deferred([this](const std::string& what) { deferred(what); });
        holds_.status = guard_.on_status([this](std::uint8_t s) { status_read(s); });
        holds_.taken = guard_.on_taken([this] { taken(); });
        holds_.lost = guard_.on_lost([this] { lost(); });
        holds_.slices = session_.real_clock().set_between_slices([this] { between_slices(); });
        if (printer::VirtualPrinter* printer = session_.virtual_printer()) {
            holds_.page = printer->on_page(
                [this](const std::string& path, const std::string& error) { page(path, error); });
        }
    }

    // The backup before the program's first byte. Returns the status that ends the session
    // (it failed or was stopped), or nothing; what was saved is said at the end.
    std::optional<int> back_up();
    // The program, to its end; returns its status.
    int run_program();
    const std::string& backup_said() const { return backup_said_; }
    // The program's last screen, as text, once the view has closed.
    const std::string& last_screen() const { return last_screen_; }

  private:
    void close() {
        last_screen_ = pc_.screen().dump();
        // The program's last screen, as it left it (its own clear at the end): a terminal
        // without an alternate screen (the Linux console) keeps it.
        view_.update(pc_.screen());
        view_.close();
    }
    void deferred(const std::string& what) {
        stopping_ = stopping_notice(what);
        view_.set_notice(stopping_, true);
    }
    // What the program waits for; a stop that waits for a safe point is said first, since the
    // status line shows a wait over any other notice.
    void wait_notice(io::Notice notice) {
        if (!stopping_.empty() && !notice.empty()) {
            io::Notice both{stopping_.text() + "; " + notice.text()};
            both.forms.insert(both.forms.end(), stopping_.forms.begin(), stopping_.forms.end());
            notice = std::move(both);
        }
        view_.set_wait_notice(std::move(notice));
    }
    void status_read(std::uint8_t s) { wait_notice(watch_.observe(s, clock_.now_us())); }
    // Once the printer takes bytes again, the bytes the wait lost stay said for a while.
    void taken() {
        watch_.ready();
        view_.set_wait_notice({});
        if (guard_.bytes_lost() <= lost_said_) return;
        lost_said_ = guard_.bytes_lost();
        const std::string bytes =
            std::to_string(lost_said_) + (lost_said_ == 1 ? " byte" : " bytes");
        view_.set_notice({bytes + " lost to the BIOS time-out in this session: what was printed "
                                  "meanwhile is incomplete",
                          bytes + " lost to the BIOS time-out"});
    }
    // A byte the printer does not take keeps the program inside the BIOS print call, on any
    // path (the DOS stream, single bytes, blocks): the status line says so.
    void lost() { wait_notice(watch_.observe_print(clock_.now_us(), guard_.bytes_lost())); }
    // The terminal is read while the program pauses too, so Ctrl+C is seen during long work.
    void between_slices() {
        const bool given_up = keys_between_slices(view_, guard_);
        session_.deliver_pages();
        if (given_up) {
            view_.set_notice("Esc: the wait for the printer is given up");
        } else if (guard_.in_bios_print()) {
            wait_notice(watch_.observe_print(clock_.now_us(), guard_.bytes_lost(),
                                             guard_.print_wait_status()));
        }
        guard_.check();
    }
    void page(const std::string& path, const std::string& error) {
        if (!path.empty()) view_.set_last_page(path);
        if (!error.empty()) session_.report(error);
    }
    // The program waits: for a key, a pause, or the printer.
    void program_waits(machine::WaitKind kind) {
        // What is gathered for a USB printer goes out before the program gives it time, and
        // what was sent reaches the trace file.
        if (kind != machine::WaitKind::Printer) {
            session_.flush_port();
            session_.trace().end_line();
        }
        session_.deliver_pages();
        view_.set_held_sheet(session_.held_sheet_lines());
        if (kind == machine::WaitKind::Key)
            guard_.key_wait();
        else
            view_.pump();
        guard_.check();
        view_.update(pc_.screen());
    }

    session::Session& session_;
    session::StopGuard& guard_;
    machine::Clock& clock_;
    session::ReadinessWatch watch_;
    // The screen shown during the backup: the view keeps the last screen it drew, so this one
    // lives as long as the view.
    machine::TextScreen backup_screen_;
    terminal::TerminalView view_;
    terminal::TerminalKeys keys_;
    machine::Machine pc_;
    std::size_t lost_said_ = 0;
    io::Notice stopping_;  // a stop that waits for a safe point, as the status line says it
    std::string backup_said_;
    std::string last_screen_;
    // Declared last: let go first, while the view still stands.
    struct Holds {
        io::Hook<void(const std::string&)>::Hold report, deferred;
        io::Hook<void(std::uint8_t)>::Hold status;
        io::Hook<void()>::Hold taken, lost, slices;
        io::Hook<void(const std::string&, const std::string&)>::Hold page;
    } holds_;
};

std::optional<int> ScreensRun::back_up() {
    // The backup is the session's first work: on a machine of its own (its screen is never
    // shown) whose keys are the terminal's, with the same status line, waits and stops as the
    // program's, so that Esc gives up a wait and Ctrl+C stops.
    std::string error;
    int status = 0;
    std::optional<std::string> path;
    {
        terminal::TerminalKeys backup_keys(view_);
        machine::Machine backup_pc(clock_, backup_keys, &session_.lpt1());
        // Until the program starts, the view shows a screen of the host's own in the program's
        // first colours (white on blue), the cursor hidden, the count in its middle, and the
        // status line under it.
        machine::TextScreen& shown = backup_screen_;
        shown.set_cursor_visible(false);
        auto show_count = [&](int done) {
            constexpr std::uint8_t WHITE = 15, BLUE = 1;
            shown.clear(WHITE, BLUE);
            const std::string text =
                "Backing up the printer's EEPROM: " + std::to_string(done) + " of 256";
            shown.move_cursor(static_cast<int>(machine::SCREEN_COLUMNS - text.size()) / 2 + 1,
                              machine::SCREEN_ROWS / 2);
            for (const char c : text) shown.put(static_cast<unsigned char>(c), WHITE, BLUE);
        };
        show_count(0);
        backup_pc.set_wait_observer([&](machine::WaitKind kind) {
            if (kind != machine::WaitKind::Printer) session_.flush_port();
            view_.pump();
            guard_.check();
            view_.update(shown);
        });
        path = back_up_eeprom(
            session_, backup_pc,
            [&](int done) {
                view_.pump();
                if (done % 16 == 0) show_count(done);
                view_.update(shown);
                if (done % 16 == 0)
                    view_.set_notice("Backing up the printer's EEPROM before the first write: " +
                                         std::to_string(done) + " of 256",
                                     true);
            },
            error, status);
    }
    if (!path) {
        close();
        std::fprintf(stderr, "vudovo-service: %s\n", error.c_str());
        return status;
    }
    view_.set_notice({});  // the line names the port again; the backup is said at the end
    view_.set_wait_notice({});
    backup_said_ = "the printer's EEPROM is backed up to " + *path;
    return std::nullopt;
}

int ScreensRun::run_program() {
    pc_.set_wait_observer([this](machine::WaitKind kind) { program_waits(kind); });
    int status = 0;
    try {
        status = vudovo::main();
    } catch (const machine::ProgramExit& e) {
        status = e.status;
        // A write withheld is said at the end (a port gone the session says itself).
        if (!e.reason.empty() && e.status != vudovo::LINK_FAILURE_STATUS) session_.report(e.reason);
    }
    session_.finish_printer();
    close();
    return status;
}

}  // namespace

int run_screens(session::Session& session, bool no_backup) {
    int status = 0;
    std::string backup_said, last_screen;
    {
        ScreensRun run(session);
        if (session.real_printer() && !no_backup) {
            if (const auto ended = run.back_up()) return *ended;
        }
        status = run.run_program();
        backup_said = run.backup_said();
        last_screen = run.last_screen();
    }
    if (!backup_said.empty()) std::fprintf(stderr, "vudovo-service: %s\n", backup_said.c_str());
    if (status == vudovo::LINK_FAILURE_STATUS) {
        // The last screen holds the message of a fatal end: leave it readable.
        std::fputs(last_screen.c_str(), stdout);
        if (const std::string cut = session.guard().under_way(); !cut.empty())
            std::fprintf(stderr, "vudovo-service: the link failed during %s\n", cut.c_str());
    }
    return status;
}

}  // namespace host
