// SPDX-License-Identifier: MIT
#include "session/stop_guard.h"

#include "commands/frames.h"
#include "io/trace.h"
#include "link/reply.h"
#include "lpt/registers.h"
#include "machine/machine.h"

namespace session {

namespace {

// These two are all the signal handler touches, hence volatile sig_atomic_t. This one keeps the
// first request's signal number, from which the exit status is made.
volatile std::sig_atomic_t stop_signal = 0;
// Stays within 0 to 2: none, stop at the next safe point, stop at once.
volatile std::sig_atomic_t stop_requests = 0;

extern "C" void on_stop_signal(int signo) {
    StopGuard::request(signo);
}

struct FrameName {
    const vudovo::FrameTemplate& frame;
    const char* name;
};
// The ESC "|" frames the program sends, told apart by their template's command bytes (5-7).
const FrameName FRAME_NAMES[] = {
    {vudovo::FRAME_WRITE_EEPROM_DATA, "an EEPROM write frame"},
    {vudovo::FRAME_REPLY_EEPROM_DATA, "an EEPROM read frame"},
    {vudovo::FRAME_BID_WRITE, "a Bi-D write frame"},
    {vudovo::FRAME_CR_MOTOR_DRIVE, "a CR motor drive frame"},
    {vudovo::FRAME_PF_MOTOR_DRIVE, "a PF motor drive frame"},
};
constexpr std::uint8_t ESC = 0x1B;

}  // namespace

// Runs inside the signal handler, so it only assigns flags. The signal number is stored before the
// count rises, so a nonzero count finds its signal already set. SIGINT followed by SIGTERM keeps
// SIGINT, and counts 2.
void StopGuard::request(int signo) {
    if (stop_requests == 0) stop_signal = signo;
    if (stop_requests < 2) stop_requests = stop_requests + 1;
}

void StopGuard::clear_requests() {
    stop_requests = 0;
    stop_signal = 0;
}

// No SA_RESTART is set, so a signal can interrupt a blocking system call instead of waiting it
// out. With SIGPIPE ignored, writing to a closed pipe fails with EPIPE rather than killing the
// process.
void StopGuard::install_signal_handlers() {
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(s, &sa, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

int StopGuard::requested_signal() {
    return stop_requests > 0 ? stop_signal : 0;
}

// An empty reply counts as silence only while a request is pending. A status reply leaves both
// flags as they were.
void StopGuard::reply_read(const std::string& reply) {
    if (reply.empty()) {
        if (awaiting_reply_) printer_silent_ = true;
        return;
    }
    // A status reply only says the answer is still to come.
    if (!vudovo::is_status_reply(reply.c_str())) {
        awaiting_reply_ = false;
        printer_silent_ = false;
    }
}

// A printer found silent no longer holds up a stop; otherwise one that never answers would defer a
// single request indefinitely.
bool StopGuard::frames_whole() const {
    return interpreter_.between_commands() && !interpreter_.remote_mode() && !exchange_open_ &&
           (!awaiting_reply_ || printer_silent_);
}

bool StopGuard::safe() const {
    return frames_whole() && writes_in_record_ == 0;
}

// Tests the same conditions as safe(), in order, so the text is empty exactly when safe() is true.
std::string StopGuard::under_way() const {
    if (!interpreter_.between_commands()) {
        const std::string& b = command_bytes_;
        const std::string count = std::to_string(b.size());
        if (b.size() >= 2 && b[0] == ESC && b[1] == '|') {
            const char* name = "an ESC \"|\" service frame";
            // The comparison needs bytes 5 to 7, so a frame cut at 7 bytes or fewer keeps the
            // general name.
            if (b.size() >= 8) {
                for (const auto& f : FRAME_NAMES) {
                    if (b.compare(5, 3, reinterpret_cast<const char*>(f.frame) + 5, 3) == 0)
                        name = f.name;
                }
            }
            return std::string(name) + " (" + count + " bytes sent: " + io::hex_bytes(b) + ")";
        }
        if (b.size() >= 2 && b[0] == ESC && b[1] == '.')
            return "a raster band (" + count + " bytes sent)";
        return "a command (" + count + " bytes sent: " + io::hex_bytes(b.substr(0, 16)) +
               (b.size() > 16 ? " ..." : "") + ")";
    }
    if (interpreter_.remote_mode()) return "remote mode, between its enter and exit commands";
    if (exchange_open_) return "a nibble-mode reply exchange";
    if (awaiting_reply_ && !printer_silent_)
        return "a request and the reply exchange that answers it";
    if (writes_in_record_ > 0)
        return "a record of EEPROM writes (" + std::to_string(writes_in_record_) +
               " written so far)";
    return {};
}

// Does not return: check() relies on the throw to end each of its branches. The status is 128 plus
// the signal, so SIGTERM (15) gives 143.
void StopGuard::stop(const std::string& note) {
    note_ = note;
    throw machine::ProgramExit{128 + stop_signal, {}, io::Reason::Stopped};
}

// Called before the device is touched, so a stop falls between two accesses. One request waits for
// safe(); a second ends the session wherever it is.
void StopGuard::check() {
    if (stop_requests == 0) return;
    if (stop_requests >= 2) {
        const std::string cut = under_way();
        if (cut.empty()) stop(std::string());
        // Between two whole write frames nothing is half-sent: the record may be whole, or its
        // rest unwritten; nothing is said to be cut that may not be.
        if (frames_whole())
            stop("stopped at once after " + std::to_string(writes_in_record_) +
                 " EEPROM writes in a row, between two whole frames; if they were part of a "
                 "longer record, its rest was not written");
        stop("stopped at once during " + cut + ": it was cut short");
    }
    if (safe()) {
        stop(page_open_ ? "stopped during printing: the page is incomplete" : std::string());
    }
    // The listener hears once what holds the stop up; later calls stay quiet while the work goes
    // on.
    if (!deferred_said_) {
        deferred_said_ = true;
        if (on_deferred_) on_deferred_(under_way());
    }
}

// Without a reset, safe() would stay false after the first EEPROM write and a single request would
// keep being deferred.
void StopGuard::key_wait() {
    // A screen that waits for a key has finished what it was writing.
    writes_in_record_ = 0;
}

void StopGuard::eeprom_write(std::uint8_t, std::uint8_t) {
    ++writes_in_record_;
}

std::uint8_t StopGuard::bios_print(std::uint8_t byte, machine::ForwardPath path) {
    check();
    in_print_ = true;
    std::uint8_t status = 0;
    try {
        status = inner_.bios_print(byte, path);
    } catch (...) {
        in_print_ = false;  // a stop from within the wait, or the port gone
        throw;
    }
    in_print_ = false;
    // A byte that timed out is counted as lost and kept from the interpreter, whose state follows
    // only what the printer took.
    if (status & lpt::BIOS_TIMEOUT) {
        ++bytes_lost_;
        if (on_lost_) on_lost_();
    } else {
        if (on_taken_) on_taken_();
        // Cleared when the next command's first byte arrives, and before feed() changes the state;
        // later bytes of that command are appended.
        if (interpreter_.between_commands()) command_bytes_.clear();
        command_bytes_ += static_cast<char>(byte);
        interpreter_.feed(byte);
    }
    return status;
}

std::uint8_t StopGuard::bios_status() {
    check();
    const std::uint8_t status = inner_.bios_status();
    if (on_status_) on_status_(status);
    return status;
}

std::uint8_t StopGuard::read_register(int offset) {
    check();
    const std::uint8_t v = inner_.read_register(offset);
    if (offset == lpt::STATUS) sniffer_.status_read(v);
    return v;
}

void StopGuard::write_register(int offset, std::uint8_t value) {
    check();
    inner_.write_register(offset, value);
    // Only control writes move the exchange's phases; data writes just pass through.
    if (offset != lpt::CONTROL) return;
    if (std::string reply; sniffer_.control_written(value, reply)) reply_read(reply);
    const bool active = !(value & lpt::CONTROL_NSELECTIN);
    if (active) {
        /* Event 1 onwards: 1284 Active high, the exchange runs until event 28. */
        exchange_open_ = true;
        terminating_ = false;
    } else if (exchange_open_ && value == lpt::CONTROL_TERMINATE) {
        /* Event 25: HostBusy low in termination. */
        terminating_ = true;
    } else if (exchange_open_ && terminating_ && value == lpt::CONTROL_COMPAT_IDLE) {
        /* Event 28: HostBusy high, back in compatibility mode. */
        exchange_open_ = false;
        // Closing takes both values in order: the idle value without the terminate value before it
        // leaves the exchange open, and a stop deferred.
        terminating_ = false;
    }
}

}  // namespace session
