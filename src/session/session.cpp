// SPDX-License-Identifier: MIT
#include "session/session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string_view>

#include "io/files.h"
#include "io/paths.h"
#include "io/shown_text.h"
#include "lpt/registers.h"
#include "machine/machine.h"
#include "ports/device_id.h"
#include "ports/usb_selector.h"
#include "records/import.h"
#include "session/state_files.h"

namespace session {

using io::creatable_directory;
using io::creatable_file;

std::string conflicting_paths(const SessionSettings& s,
                              const std::vector<std::pair<std::string, std::string>>& own,
                              const std::string& backups) {
    auto usable = [](const std::string& p) { return !p.empty() && p != "-"; };
    auto same = [&](const std::string& x_name, const std::string& x, const std::string& y_name,
                    const std::string& y) {
        if (!usable(x) || !usable(y) || !io::same_file(x, y)) return std::string();
        return x_name + " and " + y_name + " name the same file (" + io::shown_path(x) +
               "); give each its own";
    };
    std::vector<std::pair<std::string, std::string>> files = {
        {"--eeprom", s.eeprom}, {"--trace", s.trace}, {"--pages", s.pages}};
    for (std::size_t i = 0; i < files.size(); ++i) {
        for (std::size_t j = i + 1; j < files.size(); ++j) {
            std::string e = same(files[i].first, files[i].second, files[j].first, files[j].second);
            if (!e.empty()) return e;
        }
    }
    std::vector<std::pair<std::string, std::string>> others = s.other_files;
    others.insert(others.end(), own.begin(), own.end());
    for (const auto& [name, path] : others) {
        if (std::string e = same("--trace", s.trace, name, path); !e.empty()) return e;
    }
    // The session's own places: a trace there could take a page's or a backup's name, or be
    // taken for one.
    if (usable(s.trace)) {
        const std::pair<const char*, std::string> own[] = {{"the pages directory", s.pages},
                                                           {"the backups directory", backups}};
        for (const auto& [name, dir] : own) {
            if (!dir.empty() && io::path_inside(s.trace, dir))
                return "--trace " + io::shown_path(s.trace) + " is in " + name + " " +
                       io::shown_path(dir) + "; give it a place of its own";
        }
    }
    return {};
}

namespace {

// Another model would have its EEPROM written by the destination step before any
// identification: refused unless --force.
std::optional<std::string> other_model(const ports::DeviceId& id, const std::string& where,
                                       bool force) {
    if (!id.known() || ports::is_this_printer(id) || force) return std::nullopt;
    return "the printer on " + where + " reports itself as " + id.shown() +
           ", not the Revur VUDOVO 710; this program would write its EEPROM at the first "
           "screen. Give --force to go on all the same.";
}

}  // namespace

// The virtual printer's replies read in the kernel's order of events, through the stop guard and
// the record's watch like any register traffic.
class Session::VirtualChannel final : public ports::ReplyChannel {
  public:
    VirtualChannel(machine::LptDevice& lpt1, machine::Clock& clock) : host_(lpt1, clock) {}
    std::string read_reply() override { return host_.read_reply(); }

  private:
    ports::KernelNibbleHost host_;
};

Session::Session(const SessionSettings& settings) : settings_(settings) {
    // Operations on the virtual printer run on a virtual clock: nothing there needs real time.
    clock_ = settings_.operation && settings_.port.empty()
                 ? static_cast<machine::Clock*>(&virtual_clock_)
                 : static_cast<machine::Clock*>(&real_clock_);
}

Session::~Session() = default;

std::unique_ptr<Session> Session::open(const SessionSettings& settings, int& status,
                                       std::string& message, io::Reason* reason) {
    io::Reason unused = io::Reason::None;
    io::Reason& why = reason != nullptr ? *reason : unused;
    why = io::Reason::Usage;
    status = SETUP_STATUS;
    session_id();  // the session is named by its start, not by its first write
    if (settings.trace == "-" && ::isatty(STDERR_FILENO)) {
        message =
            "--trace - writes to standard error, which is this terminal: redirect it "
            "(2>FILE) or give a file";
        return nullptr;
    }
    const std::string state_dir = default_state_directory();
    if (std::string conflict = conflicting_paths(settings, session_files(), backup_directory());
        !conflict.empty()) {
        message = conflict;
        why = io::Reason::FileRefused;
        return nullptr;
    }
    auto session = std::unique_ptr<Session>(new Session(settings));
    // Every check that can refuse the start runs before anything is created.
    why = io::Reason::FileRefused;
    std::optional<std::string> refused = session->check_trace();
    if (!refused) {
        if (std::string e = creatable_directory(state_dir); !e.empty()) refused = e;
    }
    if (!refused) {
        if (ports::names_usb_port(settings.port))
            refused = session->open_usb(status, why);
        else if (!settings.port.empty())
            refused = session->open_ppdev(status, why);
        else
            refused = session->open_virtual_printer();
    }
    if (!refused) {
        status = SETUP_STATUS;
        why = io::Reason::FileRefused;
        if (std::string e = make_directories(state_dir); !e.empty()) refused = e;
    }
    if (!refused) refused = session->open_trace();
    if (refused) {
        message = *refused;
        return nullptr;
    }
    machine::LptDevice& device =
        session->ppdev_port_ ? static_cast<machine::LptDevice&>(*session->ppdev_port_)
        : session->usb_port_ ? static_cast<machine::LptDevice&>(*session->usb_port_)
                             : static_cast<machine::LptDevice&>(*session->virtual_printer_);

    if (auto e = session->reset_printer()) {
        status = PORT_STATUS;
        why = io::Reason::PortFailed;
        message = *e;
        return nullptr;
    }
    // Every EEPROM write of the session goes to the service record first.
    session->recorder_.session = session.get();
    session->open_record();
    session->eeprom_watch_.emplace(device, session->recorder_);
    Session* s = session.get();
    StopGuard::install_signal_handlers();
    session->guard_.emplace(*session->eeprom_watch_);
    ports::ReplyChannel* port_channel =
        session->ppdev_port_ ? static_cast<ports::ReplyChannel*>(session->ppdev_port_.get())
        : session->usb_port_ ? static_cast<ports::ReplyChannel*>(session->usb_port_.get())
                             : nullptr;
    if (port_channel == nullptr) {
        session->virtual_channel_ =
            std::make_unique<VirtualChannel>(*session->guard_, *session->clock_);
        port_channel = session->virtual_channel_.get();
    }
    session->replies_ = std::make_unique<ports::ReplyReader>(*port_channel);
    // A port's own channel is shown to the watch and the guard reply by reply: they see no
    // register traffic of it. The virtual printer's replies come through them as registers.
    if (!session->virtual_channel_) {
        session->replies_->on_reply([s](const std::string& reply) {
            s->eeprom_watch_->reply_read(reply);
            s->guard_->reply_read(reply);
        });
    }
    why = io::Reason::None;
    return session;
}

std::optional<std::string> Session::open_usb(int& status, io::Reason& why) {
    std::string error;
    auto selector = ports::parse_usb_selector(settings_.port, error);
    if (!selector) {
        why = io::Reason::Usage;
        return error;
    }
    usb_port_ = ports::UsbPort::open(*selector, *clock_, trace_, error, &why);
    if (!usb_port_) {
        status = PORT_STATUS;
        return error;
    }
    const ports::DeviceId id = ports::parse_device_id(usb_port_->device_id());
    device_id_ = id.known() ? id.text() : std::string();
    port_device_id_ = usb_port_->device_id();
    // The screens write the EEPROM at their first screen; an operation that writes identifies
    // the printer itself and refuses another model, and one that only reads may read any.
    if (auto refusal = settings_.operation ? std::nullopt
                                           : other_model(id, usb_port_->name(), settings_.force)) {
        status = PORT_STATUS;
        why = io::Reason::AnotherModel;
        return refusal;
    }
    status_line_ = "LPT1: USB printer " + usb_port_->name() +
                   (id.known() ? " (" + id.shown() + ")" : std::string(" (no device ID)"));
    why = io::Reason::Usage;
    if (settings_.terminal_refusal && !settings_.operation) {
        if (std::string refusal = settings_.terminal_refusal(); !refusal.empty()) return refusal;
    }
    return std::nullopt;
}

std::optional<std::string> Session::open_ppdev(int& status, io::Reason& why) {
    device_id_.clear();
    std::string port_printer;
    // What the kernel's probe found on the port, before any byte of ours.
    port_device_id_ = ports::probe_text(settings_.port);
    const ports::DeviceId id = ports::parse_device_id(port_device_id_);
    if (id.known()) {
        port_printer = " (" + id.shown() + ")";
        device_id_ = id.text();
        if (auto refusal = settings_.operation ? std::nullopt
                                               : other_model(id, settings_.port, settings_.force)) {
            status = PORT_STATUS;
            why = io::Reason::AnotherModel;
            return refusal;
        }
    }
    std::string error;
    ppdev_port_ = ports::PpdevPort::open(settings_.port, *clock_, trace_, error, &why);
    if (!ppdev_port_) {
        status = PORT_STATUS;
        return error;
    }
    status_line_ = "LPT1: parallel port " + settings_.port + port_printer;
    why = io::Reason::Usage;
    if (settings_.terminal_refusal && !settings_.operation) {
        if (std::string refusal = settings_.terminal_refusal(); !refusal.empty()) return refusal;
    }
    return std::nullopt;
}

std::optional<std::string> Session::open_virtual_printer() {
    // Nothing is created before the terminal is known to work.
    if (settings_.terminal_refusal && !settings_.operation) {
        if (std::string refusal = settings_.terminal_refusal(); !refusal.empty()) return refusal;
    }
    // What will be made can be made, before the EEPROM file is created from the factory image.
    if (std::string e = creatable_file(settings_.eeprom, "EEPROM file"); !e.empty()) return e;
    // An operation prints no page: its session makes no pages directory.
    const bool pages = !settings_.operation;
    if (pages) {
        if (std::string e = creatable_directory(settings_.pages); !e.empty()) return e;
    }
    // The EEPROM file is checked before the pages directory is made.
    const std::string eeprom_dir = std::filesystem::path(settings_.eeprom).parent_path().string();
    if (!eeprom_dir.empty()) {
        if (auto e = make_directories(eeprom_dir); !e.empty()) return e;
    }
    eeprom_file_.emplace(settings_.eeprom);
    if (in_state_directory(settings_.eeprom)) eeprom_file_->set_new_file_mode(PRIVATE_FILE_MODE);
    printer::EepromImage image{};
    if (auto e = eeprom_file_->load(image)) return e;
    if (pages) {
        if (auto e = make_directories(settings_.pages); !e.empty()) return e;
    }
    virtual_printer_ = std::make_unique<printer::VirtualPrinter>(*clock_, trace_);
    virtual_printer_->keep_received(false);
    virtual_printer_->pages().keep_last_page(false);
    // A page is written by a thread of its own: the program never waits for a file.
    virtual_printer_->pages().set_background_writer(true);
    virtual_printer_->eeprom() = printer::Eeprom(image);
    virtual_printer_->eeprom().on_change([this](const printer::EepromImage& bytes) {
        if (auto e = eeprom_file_->save(bytes)) {
            eeprom_save_failure_ = "EEPROM change not saved: " + *e;
            report(eeprom_save_failure_);
        }
    });
    virtual_printer_->pages().set_pages_directory(settings_.pages);
    if (in_state_directory(settings_.pages))
        virtual_printer_->pages().set_page_file_mode(PRIVATE_FILE_MODE);
    status_line_ = "LPT1: virtual printer";
    status_files_ = {{"EEPROM", io::with_home_as_tilde(eeprom_file_->path())},
                     {"pages", io::with_home_as_tilde(settings_.pages)}};
    return std::nullopt;
}

std::optional<std::string> Session::check_trace() {
    const std::string& path = settings_.trace;
    if (path.empty() || path == "-") return std::nullopt;
    return trace_file_.check(path);
}

std::optional<std::string> Session::open_trace() {
    const bool to_stderr = settings_.trace == "-";
    if (to_stderr) {
        trace_.set_output(&std::cerr);
    } else if (!settings_.trace.empty()) {
        if (auto e = trace_file_.open()) return e;
        trace_.set_output(trace_file_.stream());
    }
    trace_.on_error([this, to_stderr] {
        report("the trace " +
               (to_stderr ? std::string("on standard error") : io::shown_path(settings_.trace)) +
               " could not be written (" + std::strerror(errno) + "); it is incomplete");
    });
    if (!to_stderr && !settings_.trace.empty()) {
        if (auto e = trace_is_own_file(settings_.eeprom)) return e;
    }
    if (!settings_.trace.empty()) trace_.comment(std::string_view(io::TRACE_HEADER).substr(2));
    return std::nullopt;
}

std::optional<std::string> Session::reset_printer() {
    if (ppdev_port_) {
        // nInit low, then high: the printer drops what its parser holds and initialises.
        ppdev_port_->write_register(lpt::CONTROL, lpt::CONTROL_COMPAT_IDLE & ~lpt::CONTROL_NINIT);
        clock_->pause_us(lpt::INIT_PULSE_US);
        ppdev_port_->write_register(lpt::CONTROL, lpt::CONTROL_COMPAT_IDLE);
        trace_.comment("LPT1 reset before the first byte: nInit low for " +
                       std::to_string(lpt::INIT_PULSE_US) + " us");
    } else if (usb_port_) {
        // The printer class's soft reset: the printer drops what its parser holds.
        try {
            usb_port_->soft_reset();
        } catch (const machine::ProgramExit& e) {
            return e.reason;  // unplugged as the session began
        }
        trace_.comment("LPT1 reset before the first byte: the USB printer class's soft reset");
    }
    return std::nullopt;
}

void Session::name_device(const std::string& model) {
    if (!device_id_.empty() || model.empty()) return;
    device_id_ = model;
    if (recorder_.record) {
        if (auto e = recorder_.record->set_model(model)) report(*e, io::Reason::NotRecorded);
    }
}

std::optional<std::string> Session::set_backup(const std::string& path) {
    if (!recorder_.record) return recorder_.failure;
    auto e = recorder_.record->set_backup(path);
    // Writes after a backup the record does not name could not be undone from it.
    if (e) recorder_.failure = *e;
    return e;
}

std::optional<std::string> Session::set_undoes(const std::string& id) {
    if (!recorder_.record) return recorder_.failure;
    auto e = recorder_.record->set_undoes(id);
    if (e) recorder_.failure = *e;
    return e;
}

std::optional<std::string> Session::Recorder::write(int address, int value,
                                                    std::optional<int> old) {
    if (!failure.empty()) return failure;
    if (!record) return std::string("nothing is being recorded");
    return record->write(address, value, old);
}

void Session::Recorder::command(const std::string& name) {
    if (!record) return;
    if (auto e = record->action(name)) session->report(*e, io::Reason::NotRecorded);
}

void Session::open_record() {
    const std::string path = record_path();
    auto say = [](const std::string& text) {
        std::fprintf(stderr, "vudovo-service: %s\n", text.c_str());
    };
    std::string error;
    auto db = records::Database::open(path, records::Database::Access::Write, error, say);
    if (db) {
        records::ImportResult imported;
        // A stop during a long import is taken at once: it is rolled back, and done next time.
        if (auto e = records::import_journal(*db, journal_path(), imported,
                                             [] { return StopGuard::requested_signal() != 0; })) {
            report(*e);
        } else if (imported.imported) {
            say(records::import_notice(journal_path(), imported));
        }
        records::SessionStart start;
        start.id = session_id();
        start.port = settings_.port.empty() ? "virtual" : settings_.port;
        // The device ID as the port gave it (the kernel's probe, GET_DEVICE_ID), as every
        // document names it; the model beside it, from the ID or, where it names none, from the
        // printer's own answer once it is asked (name_device).
        start.device = port_device_id_;
        const ports::DeviceId id = ports::parse_device_id(port_device_id_);
        start.model = virtual_printer_ ? std::string("virtual printer") : id.model;
        start.serial = id.serial.empty() ? id.description : id.serial;
        start.operation = settings_.what;
        if (!settings_.trace.empty() && settings_.trace != "-")
            start.trace = io::resolved(settings_.trace).string();
        recorder_.record = records::ServiceRecord::begin(std::move(db), start, error);
    }
    if (!recorder_.record) {
        // Not a failure of what the session does: a read goes on without the book, and every
        // write is withheld (that is the write's failure). Said once, now.
        recorder_.failure = error;
        std::fprintf(stderr, "vudovo-service: %s\n", record_notice().c_str());
        if (on_report_) on_report_(record_notice());
        return;
    }
    if (virtual_printer_) {
        page_hold_ = virtual_printer_->on_page_file([this](const std::string& file) {
            if (auto e = recorder_.record->page(file)) report(*e, io::Reason::NotRecorded);
        });
    }
}

std::vector<std::pair<std::string, std::string>> Session::session_files() {
    return {{"the service record", record_path()},
            {"the service record's log", record_path() + "-wal"},
            {"the service record's shared memory", record_path() + "-shm"},
            {"the service record's rollback journal", record_path() + "-journal"},
            {"the old journal", journal_path()}};
}

std::optional<std::string> Session::trace_is_own_file(const std::string& eeprom) {
    // Compared by what the trace is once open, not by its spelling: a link that did not resolve
    // before the state directory was made resolves now.
    const int fd = trace_file_.descriptor();
    struct stat trace {};
    if (fd < 0 || ::fstat(fd, &trace) != 0 || !S_ISREG(trace.st_mode)) return std::nullopt;
    std::vector<std::pair<std::string, std::string>> files = session_files();
    files.insert(files.end(), settings_.other_files.begin(), settings_.other_files.end());
    if (!eeprom.empty()) files.emplace_back("--eeprom", eeprom);
    for (const auto& [name, path] : files) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && st.st_dev == trace.st_dev &&
            st.st_ino == trace.st_ino) {
            trace_file_.discard();
            return "--trace " + io::shown_path(settings_.trace) + " is " + name + " (" +
                   io::shown_path(path) + "); give the trace a file of its own";
        }
    }
    return std::nullopt;
}

void Session::report(const std::string& message, io::Reason reason) {
    if (failure_reason_ == io::Reason::None) failure_reason_ = reason;
    failures_.push_back(message);
    if (failures_said_at_once_) {
        std::fprintf(stderr, "vudovo-service: %s\n", message.c_str());
        failures_said_ = failures_.size();
    }
    if (on_report_) on_report_(message);
}

void Session::flush_port() {
    if (usb_port_) usb_port_->flush();
}

void Session::finish_printer() {
    if (!virtual_printer_) return;
    const int held = virtual_printer_->pages().held_lines();
    const std::size_t before = virtual_printer_->pages_written().size();
    virtual_printer_->finish();
    if (held > 0 && virtual_printer_->pages_written().size() > before)
        held_sheet_note_ = "the sheet left in the printer (" + std::to_string(held) +
                           (held == 1 ? " line" : " lines") +
                           ", no form feed came) was put out at the end as " +
                           io::shown_text(io::name_of(virtual_printer_->pages_written().back()));
}

Session::Conclusion Session::conclude(int status) {
    if (conclusion_) return *conclusion_;
    // A stop that came once the work was done (after the last write, no safe point left to take
    // it at) still ends as a stop; one that came during a failure is said with it.
    if (const int signo = StopGuard::requested_signal(); signo != 0 && status < 128) {
        if (status == 0 || status == 4) {
            std::fprintf(stderr,
                         "vudovo-service: stopped by signal %d once the work was done: all its "
                         "writes were made\n",
                         signo);
            status = 128 + signo;
        } else {
            std::fprintf(stderr, "vudovo-service: a stop (signal %d) came while it failed\n",
                         signo);
        }
    }
    Conclusion c;
    for (std::size_t i = failures_said_; i < failures_.size(); ++i)
        std::fprintf(stderr, "vudovo-service: %s\n", failures_[i].c_str());
    failures_said_ = failures_.size();
    for (const std::string& f : failures_) c.error += (c.error.empty() ? "" : "; ") + f;
    c.reason = failure_reason_;
    // A file the session could not write (the trace, a page, the record's own rows) makes an
    // otherwise whole run a failure.
    c.status = !failures_.empty() && status == 0 ? SETUP_STATUS : status;
    record_end(c.status);
    // The record's end is part of the conclusion: what the document says, the row says.
    if (!record_end_failure_.empty()) {
        if (c.status == 0) c.status = SETUP_STATUS;
        c.error += (c.error.empty() ? "" : "; ") + record_end_failure_;
        if (c.reason == io::Reason::None) c.reason = io::Reason::NotRecorded;
    }
    if (!c.error.empty() && c.reason == io::Reason::None) c.reason = io::Reason::OutputFailed;
    conclusion_ = c;
    return c;
}

void Session::amend_end(int status) {
    if (!conclusion_ || conclusion_->status == status) return;
    conclusion_->status = status;
    record_end(status);
}

void Session::record_end(int status) {
    if (!recorder_.record) return;
    std::string reason;
    for (const std::string& f : failures_) reason += (reason.empty() ? "" : "; ") + f;
    if (status == 0 && reason.empty() && ended_reason_.empty()) reason = "done";
    if (!ended_reason_.empty()) reason = ended_reason_ + (reason.empty() ? "" : "; " + reason);
    if (reason.empty()) reason = "ended with status " + std::to_string(status);
    const int signo = StopGuard::requested_signal();
    if (auto e = recorder_.record->end(status, reason, status >= 128 ? signo : 0)) {
        std::fprintf(stderr, "vudovo-service: %s\n", e->c_str());
        record_end_failure_ = *e;
    }
}

int Session::end(int status) {
    ppdev_port_.reset();  // control 0C, port released, device closed
    if (usb_port_) {
        usb_port_->close();  // what is gathered sent, interface released, driver bound again
        if (!usb_port_->failure().empty())
            std::fprintf(stderr, "vudovo-service: %s\n", usb_port_->failure().c_str());
        if (usb_port_->bytes_lost() != 0)
            std::fprintf(stderr, "vudovo-service: %zu bytes were not taken by the printer\n",
                         usb_port_->bytes_lost());
        usb_port_.reset();
    } else if (guard_ && guard_->bytes_lost() != 0) {
        std::fprintf(stderr, "vudovo-service: %zu %s not taken by the printer\n",
                     guard_->bytes_lost(), guard_->bytes_lost() == 1 ? "byte was" : "bytes were");
    }
    trace_.end_line();
    // The pages the virtual printer wrote, and where: said whatever the terminal's size (an
    // 80x25 one has no status line to name them on).
    if (virtual_printer_ && !virtual_printer_->pages_written().empty()) {
        const auto& pages = virtual_printer_->pages_written();
        const auto name = [](const std::string& p) { return io::name_of(p); };
        std::fprintf(
            stderr, "vudovo-service: %zu page%s written to %s (%s%s)\n", pages.size(),
            pages.size() == 1 ? "" : "s", io::shown_path(settings_.pages).c_str(),
            io::shown_text(name(pages.front())).c_str(),
            pages.size() == 1 ? "" : (" to " + io::shown_text(name(pages.back()))).c_str());
    }
    if (!held_sheet_note_.empty())
        std::fprintf(stderr, "vudovo-service: %s\n", held_sheet_note_.c_str());
    if (guard_ && !guard_->note().empty())
        std::fprintf(stderr, "vudovo-service: %s\n", guard_->note().c_str());
    return conclude(status).status;
}

}  // namespace session
