// SPDX-License-Identifier: MIT
#include "session/session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ext/stdio_filebuf.h>
#include <filesystem>
#include <iostream>
#include <string_view>

#include "ports/device_id.h"
#include "ports/usb_selector.h"
#include "session/state_files.h"
#include "terminal/shown_text.h"

namespace session {

namespace {

// A path resolved as far as it exists (symlinks, dots), the rest by its names. Where it cannot
// be resolved (a name longer than the file system takes, a loop of links, a directory this user
// may not search), it is taken by its names alone: a check of one path against another must not
// pass because one of them could not be looked at.
std::filesystem::path resolved(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path whole = std::filesystem::absolute(path, ec);
    if (ec) return std::filesystem::path(path).lexically_normal();  // no working directory
    const std::filesystem::path p = std::filesystem::weakly_canonical(whole, ec);
    return ec ? whole.lexically_normal() : p;
}

// Whether two paths name one file: the same inode where both exist, else the same path once
// symlinks and dots are resolved.
bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return resolved(a) == resolved(b);
}

}  // namespace

bool path_inside(const std::string& path, const std::string& dir) {
    const auto p = resolved(path);
    const auto d = resolved(dir);
    auto pi = p.begin();
    for (auto di = d.begin(); di != d.end(); ++di, ++pi) {
        if (di->empty()) continue;  // a trailing separator
        if (pi == p.end() || *pi != *di) return false;
    }
    return true;
}

std::string conflicting_paths(const SessionSettings& s, const std::string& journal,
                              const std::string& backups) {
    auto usable = [](const std::string& p) { return !p.empty() && p != "-"; };
    auto same = [&](const std::string& x_name, const std::string& x, const std::string& y_name,
                    const std::string& y) {
        if (!usable(x) || !usable(y) || !same_file(x, y)) return std::string();
        return x_name + " and " + y_name + " name the same file (" + x + "); give each its own";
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
    others.emplace_back("the EEPROM journal", journal);
    for (const auto& [name, path] : others) {
        if (std::string e = same("--trace", s.trace, name, path); !e.empty()) return e;
    }
    // The session's own places: a trace there could take a page's or a backup's name, or be
    // taken for one.
    if (usable(s.trace)) {
        const std::pair<const char*, std::string> own[] = {{"the pages directory", s.pages},
                                                           {"the backups directory", backups}};
        for (const auto& [name, dir] : own) {
            if (!dir.empty() && path_inside(s.trace, dir))
                return "--trace " + terminal::shown_path(s.trace) + " is in " + name + " " +
                       terminal::shown_path(dir) + "; give it a place of its own";
        }
    }
    return {};
}

namespace {

// Whether a directory can be made: the nearest part of its path that exists is a directory this
// process may write. Returns an error text, or empty.
std::string creatable_directory(const std::string& path) {
    std::filesystem::path p = std::filesystem::absolute(path);
    std::error_code ec;
    while (!std::filesystem::exists(p, ec)) {
        if (!p.has_parent_path() || p.parent_path() == p) break;
        p = p.parent_path();
    }
    if (!std::filesystem::is_directory(p, ec))
        return "cannot create directory " + path + ": " + p.string() + " is not a directory";
    if (p != std::filesystem::absolute(path) && ::access(p.c_str(), W_OK | X_OK) != 0)
        return "cannot create directory " + path + ": " + std::strerror(errno);
    return {};
}

// Whether a file can be made in its directory (or the directory made first).
std::string creatable_file(const std::string& path, const char* what) {
    const std::filesystem::path dir = std::filesystem::path(path).parent_path();
    const std::string d = dir.empty() ? std::string(".") : dir.string();
    std::error_code ec;
    if (!std::filesystem::exists(d, ec)) return creatable_directory(d);
    if (::access(d.c_str(), W_OK | X_OK) != 0)
        return std::string("cannot create ") + what + " " + path + ": " + std::strerror(errno);
    return {};
}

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
// the journal's watch like any register traffic.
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

Session::~Session() {
    if (trace_fd_ >= 0) ::close(trace_fd_);
}

std::unique_ptr<Session> Session::open(const SessionSettings& settings, int& status,
                                       std::string& message) {
    status = SETUP_STATUS;
    session_id();  // the session is named by its start, not by its first write
    if (settings.trace == "-" && ::isatty(STDERR_FILENO)) {
        message =
            "--trace - writes to standard error, which is this terminal: redirect it "
            "(2>FILE) or give a file";
        return nullptr;
    }
    const std::string state_dir = default_state_directory();
    const std::string journal = journal_path();
    if (std::string conflict = conflicting_paths(settings, journal, backup_directory());
        !conflict.empty()) {
        message = conflict;
        return nullptr;
    }
    auto session = std::unique_ptr<Session>(new Session(settings));
    // Every check that can refuse the start runs before anything is created.
    std::optional<std::string> refused = session->check_trace();
    if (!refused) {
        if (std::string e = creatable_directory(state_dir); !e.empty()) refused = e;
    }
    if (!refused) {
        if (ports::names_usb_port(settings.port))
            refused = session->open_usb(status);
        else if (!settings.port.empty())
            refused = session->open_ppdev(status);
        else
            refused = session->open_virtual_printer();
    }
    if (!refused) {
        status = SETUP_STATUS;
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

    // Every EEPROM write of the session goes to the journal.
    session->journal_.emplace(journal, settings.port.empty() ? "virtual" : settings.port,
                              session->device_id_);
    session->eeprom_watch_.emplace(device, *session->journal_);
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
    return session;
}

std::optional<std::string> Session::open_usb(int& status) {
    std::string error;
    auto selector = ports::parse_usb_selector(settings_.port, error);
    if (!selector) return error;
    usb_port_ = ports::UsbPort::open(*selector, *clock_, trace_, error);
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
    port_device_id_ = ports::probe_text(settings_.port);
    const ports::DeviceId id = ports::parse_device_id(port_device_id_);
    if (id.known()) {
        port_printer = " (" + id.shown() + ")";
        device_id_ = id.text();
        if (auto refusal = settings_.operation ? std::nullopt
                                               : other_model(id, settings_.port, settings_.force)) {
            status = PORT_STATUS;
            return refusal;
        }
    }
    std::string error;
    ppdev_port_ = ports::PpdevPort::open(settings_.port, *clock_, trace_, error);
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
    // What will be made can be made, before the EEPROM file is created from the factory image.
    if (std::string e = creatable_file(settings_.eeprom, "EEPROM file"); !e.empty()) return e;
    if (std::string e = creatable_directory(settings_.pages); !e.empty()) return e;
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
    status_line_ = "LPT1: virtual printer";
    status_files_ = {{"EEPROM", terminal::with_home_as_tilde(eeprom_file_->path())},
                     {"pages", terminal::with_home_as_tilde(settings_.pages)}};
    return std::nullopt;
}

std::optional<std::string> Session::check_trace() {
    const std::string& path = settings_.trace;
    if (path.empty() || path == "-") return std::nullopt;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return "--trace " + path + ": " + std::strerror(errno);
        if (std::string e = creatable_file(path, "trace file"); !e.empty()) return e;
        return std::nullopt;
    }
    if (S_ISLNK(st.st_mode))
        return "--trace " + path + " is a symbolic link; give the file it names";
    if (S_ISDIR(st.st_mode)) return "--trace " + path + " is a directory; give a file";
    if (S_ISREG(st.st_mode)) {
        // Only a trace of ours is replaced: never a page, a dump, a journal or a user's file.
        std::string first(std::string_view(TRACE_HEADER).size() + 1, '\0');
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        const ssize_t n = fd < 0 ? -1 : ::read(fd, first.data(), first.size());
        if (fd >= 0) ::close(fd);
        const bool is_trace =
            n == static_cast<ssize_t>(first.size()) && first == std::string(TRACE_HEADER) + "\n";
        if (!is_trace && st.st_size != 0)
            return "--trace " + path +
                   " exists and is not a trace of this program; it is left as it is. Give a "
                   "new file, or remove it first";
        if (::access(path.c_str(), W_OK) != 0)
            return "--trace " + path + ": " + std::strerror(errno);
        trace_checked_ = st;
        return std::nullopt;
    }
    // A FIFO or a device: opened now, without waiting for a reader that may never come.
    trace_fd_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (trace_fd_ < 0) {
        if (errno == ENXIO)
            return "--trace " + path + " is a FIFO with no reader; start the reader first (cat " +
                   path + ")";
        return "--trace " + path + ": " + std::strerror(errno);
    }
    // From here on writes wait for the reader, as a file's do for the disk.
    ::fcntl(trace_fd_, F_SETFL, ::fcntl(trace_fd_, F_GETFL) & ~O_NONBLOCK);
    return std::nullopt;
}

std::optional<std::string> Session::open_trace() {
    const bool to_stderr = settings_.trace == "-";
    if (to_stderr) {
        trace_.set_output(&std::cerr);
    } else if (!settings_.trace.empty()) {
        int fd = trace_fd_;
        trace_fd_ = -1;
        if (fd < 0) {
            // Checked above: a new file, or a trace of ours to replace. What is opened is what
            // was checked: never through a link, never a file put there since.
            const char* path = settings_.trace.c_str();
            if (!trace_checked_) {
                fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
                if (fd < 0 && errno == EEXIST)
                    return "--trace " + settings_.trace +
                           " was made by someone else meanwhile; "
                           "it is left as it is";
            } else {
                fd = ::open(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
                struct stat st {};
                if (fd >= 0 &&
                    (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
                     st.st_dev != trace_checked_->st_dev || st.st_ino != trace_checked_->st_ino)) {
                    ::close(fd);
                    return "--trace " + settings_.trace +
                           " was replaced meanwhile; it is left "
                           "as it is";
                }
                if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
                if (fd >= 0 && ::ftruncate(fd, 0) != 0) {
                    const int err = errno;
                    ::close(fd);
                    return "cannot write trace file " + settings_.trace + ": " + std::strerror(err);
                }
            }
            if (fd < 0)
                return "cannot write trace file " + settings_.trace + ": " + std::strerror(errno);
        }
        trace_buffer_ = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd, std::ios::out);
        trace_stream_ = std::make_unique<std::ostream>(trace_buffer_.get());
        trace_.set_output(trace_stream_.get());
    }
    trace_.on_error([this, to_stderr] {
        report("the trace " + (to_stderr ? std::string("on standard error") : settings_.trace) +
               " could not be written (" + std::strerror(errno) + "); it is incomplete");
    });
    if (!settings_.trace.empty()) trace_.comment(std::string_view(TRACE_HEADER).substr(2));
    return std::nullopt;
}

void Session::name_device(const std::string& model) {
    if (!device_id_.empty() || model.empty()) return;
    device_id_ = model;
    if (journal_) journal_->set_device_id(model);
}

void Session::report(const std::string& message) {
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
    } else if (guard_ && guard_->bytes_lost() != 0) {
        std::fprintf(stderr, "vudovo-service: %zu %s not taken by the printer\n",
                     guard_->bytes_lost(), guard_->bytes_lost() == 1 ? "byte was" : "bytes were");
    }
    trace_.end_line();
    if (guard_ && !guard_->note().empty())
        std::fprintf(stderr, "vudovo-service: %s\n", guard_->note().c_str());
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
    for (std::size_t i = failures_said_; i < failures_.size(); ++i)
        std::fprintf(stderr, "vudovo-service: %s\n", failures_[i].c_str());
    return !failures_.empty() && status == 0 ? SETUP_STATUS : status;
}

}  // namespace session
