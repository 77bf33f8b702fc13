#include "session/session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "ports/device_id.h"
#include "ports/usb_selector.h"
#include "printer/page.h"
#include "session/state_files.h"

namespace host {

namespace {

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
std::string conflicting_paths(const SessionSettings& s) {
    struct Named {
        const char* option;
        const std::string& path;
    };
    const Named files[] = {{"--eeprom", s.eeprom}, {"--trace", s.trace}, {"--pages", s.pages}};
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

// Another model would have its EEPROM written by the destination step before any
// identification: refused unless --force.
std::optional<std::string> other_model(const DeviceId& id, const std::string& where, bool force) {
    if (!id.known() || is_this_printer(id) || force) return std::nullopt;
    return "the printer on " + where + " reports itself as " + id.shown() +
           ", not the Revur VUDOVO 710; this program would write its EEPROM at the first "
           "screen. Give --force to go on all the same.";
}

}  // namespace

Session::Session(const SessionSettings& settings) : settings_(settings) {
    // Operations on the virtual printer run on a virtual clock: nothing there needs real time.
    clock_ = settings_.operation && settings_.port.empty()
                 ? static_cast<machine::Clock*>(&virtual_clock_)
                 : static_cast<machine::Clock*>(&real_clock_);
}

Session::~Session() = default;

std::unique_ptr<Session> Session::open(const SessionSettings& settings, int& status,
                                       std::string& message) {
    status = SETUP_STATUS;
    if (settings.trace == "-" && ::isatty(STDERR_FILENO)) {
        message =
            "--trace - writes to standard error, which is this terminal: redirect it "
            "(2>FILE) or give a file";
        return nullptr;
    }
    if (std::string conflict = conflicting_paths(settings); !conflict.empty()) {
        message = conflict;
        return nullptr;
    }
    auto session = std::unique_ptr<Session>(new Session(settings));
    std::optional<std::string> refused;
    if (names_usb_port(settings.port))
        refused = session->open_usb(status);
    else if (!settings.port.empty())
        refused = session->open_ppdev(status);
    else
        refused = session->open_virtual_printer();
    if (!refused) refused = session->open_trace();
    if (refused) {
        message = *refused;
        return nullptr;
    }
    machine::LptDevice& device =
        session->ppdev_port_ ? static_cast<machine::LptDevice&>(*session->ppdev_port_)
        : session->usb_port_ ? static_cast<machine::LptDevice&>(*session->usb_port_)
                             : static_cast<machine::LptDevice&>(*session->virtual_printer_);

    // Every EEPROM write of the session goes to the journal.
    const std::string state_dir = default_state_directory();
    if (auto e = make_directories(state_dir); !e.empty()) {
        message = e;
        return nullptr;
    }
    session->journal_.emplace(state_dir + "/journal.log",
                              settings.port.empty() ? "virtual" : settings.port,
                              session->device_id_);
    session->eeprom_watch_.emplace(device, *session->journal_);
    Session* s = session.get();
    session->eeprom_watch_->on_error([s](const std::string& m) { s->report(m); });
    StopGuard::install_signal_handlers();
    session->guard_.emplace(*session->eeprom_watch_);
    return session;
}

std::optional<std::string> Session::open_usb(int& status) {
    std::string error;
    auto selector = parse_usb_selector(settings_.port, error);
    if (!selector) return error;
    usb_port_ = UsbPort::open(*selector, *clock_, trace_, error);
    if (!usb_port_) {
        status = PORT_STATUS;
        return error;
    }
    const DeviceId id = parse_device_id(usb_port_->device_id());
    device_id_ = id.known() ? id.text() : std::string();
    if (auto refusal = other_model(id, usb_port_->name(), settings_.force)) {
        status = PORT_STATUS;
        return refusal;
    }
    status_line_ = "LPT1: USB printer " + usb_port_->name() +
                   (id.known() ? " (" + id.shown() + ")" : std::string(" (no device ID)"));
    if (settings_.terminal_refusal && !settings_.operation) {
        if (std::string refusal = settings_.terminal_refusal(); !refusal.empty()) return refusal;
    }
    return std::nullopt;
}

std::optional<std::string> Session::open_ppdev(int& status) {
    device_id_.clear();
    std::string port_printer;
    // What the kernel's probe found on the port, before any byte of ours.
    const DeviceId id = probe_device_id(settings_.port);
    if (id.known()) {
        port_printer = " (" + id.shown() + ")";
        device_id_ = id.text();
        if (auto refusal = other_model(id, settings_.port, settings_.force)) {
            status = PORT_STATUS;
            return refusal;
        }
    }
    std::string error;
    ppdev_port_ = PpdevPort::open(settings_.port, *clock_, trace_, error);
    if (!ppdev_port_) {
        status = PORT_STATUS;
        return error;
    }
    status_line_ = "LPT1: parallel port " + settings_.port + port_printer;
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
    // Captions would be blank without their font: refused now, not found out on paper.
    if (auto e = printer::check_caption_font()) return e;
    // The EEPROM file is checked before the pages directory is made.
    const std::string eeprom_dir = std::filesystem::path(settings_.eeprom).parent_path().string();
    if (!eeprom_dir.empty()) {
        if (auto e = make_directories(eeprom_dir); !e.empty()) return e;
    }
    eeprom_file_.emplace(settings_.eeprom);
    printer::EepromImage image{};
    if (auto e = eeprom_file_->load(image)) return e;
    if (auto e = make_directories(settings_.pages); !e.empty()) return e;
    virtual_printer_ = std::make_unique<printer::VirtualPrinter>(*clock_, trace_);
    virtual_printer_->keep_received(false);
    virtual_printer_->pages().keep_last_page(false);
    virtual_printer_->eeprom() = printer::Eeprom(image);
    virtual_printer_->eeprom().on_change([this](const printer::EepromImage& bytes) {
        if (auto e = eeprom_file_->save(bytes)) report("EEPROM change not saved: " + *e);
    });
    virtual_printer_->pages().set_pages_directory(settings_.pages);
    status_line_ = "LPT1: virtual printer  EEPROM " + with_home_as_tilde(eeprom_file_->path()) +
                   "  pages " + with_home_as_tilde(settings_.pages);
    return std::nullopt;
}

std::optional<std::string> Session::open_trace() {
    // The trace is opened once the EEPROM image is safely read: it never names that file.
    const bool to_stderr = settings_.trace == "-";
    if (to_stderr) {
        trace_.set_output(&std::cerr);
    } else if (!settings_.trace.empty()) {
        trace_file_.open(settings_.trace, std::ios::out | std::ios::trunc);
        if (!trace_file_) return "cannot write trace file " + settings_.trace;
        trace_.set_output(&trace_file_);
    }
    trace_.on_error([this, to_stderr] {
        report("the trace " + (to_stderr ? std::string("on standard error") : settings_.trace) +
               " could not be written (" + std::strerror(errno) + "); it is incomplete");
    });
    return std::nullopt;
}

void Session::report(const std::string& message) {
    failures_.push_back(message);
    if (on_report_) on_report_(message);
}

void Session::flush_port() {
    if (usb_port_) usb_port_->flush();
}

void Session::finish_printer() {
    if (virtual_printer_) virtual_printer_->finish();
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
    }
    trace_.end_line();
    if (guard_ && !guard_->note().empty())
        std::fprintf(stderr, "vudovo-service: %s\n", guard_->note().c_str());
    for (const std::string& f : failures_) std::fprintf(stderr, "vudovo-service: %s\n", f.c_str());
    return !failures_.empty() && status == 0 ? SETUP_STATUS : status;
}

}  // namespace host
