// SPDX-License-Identifier: MIT
#include "session/readiness_watch.h"

#include "link/port.h"
#include "lpt/registers.h"

namespace session {

const char* ReadinessWatch::state_of(std::uint8_t s) {
    const bool busy = !(s & lpt::BIOS_NOT_BUSY);
    // The order of the tests decides which cause is named: with paper out and not selected both
    // set, the answer is "out of paper".
    if (s & lpt::BIOS_PAPER_OUT) return "out of paper";
    if (!(s & lpt::BIOS_SELECTED))
        return busy || (s & lpt::BIOS_IO_ERROR) ? "off line" : "deselected";
    if (s & lpt::BIOS_IO_ERROR) return "in error";
    // Also the fallback when no bit names a cause, even if the not-busy bit is set.
    return "busy";
}

io::Reason ReadinessWatch::reason_of(std::uint8_t s) {
    if (s & lpt::BIOS_PAPER_OUT) return io::Reason::PaperOut;
    if (!(s & lpt::BIOS_SELECTED)) return io::Reason::OffLine;
    if (s & lpt::BIOS_IO_ERROR) return io::Reason::PrinterError;
    return io::Reason::Busy;
}

std::string ReadinessWatch::observe(std::uint8_t s, std::uint64_t now_us) {
    if (lpt::bios_takes_bytes(s)) {
        since_us_ = NOT_WAITING;
        if (s & (lpt::BIOS_IO_ERROR | lpt::BIOS_PAPER_OUT))
            return "LPT1: printer " + std::string(state_of(s)) +
                   ", though not busy: what it is sent may be lost";
        return {};
    }
    if (since_us_ == NOT_WAITING) since_us_ = now_us;
    const std::uint64_t waited_us = now_us - since_us_;
    if (waited_us < SAY_AFTER_US) return {};

    const char* state = state_of(s);
    const std::uint64_t seconds = waited_us / 1'000'000;
    std::string text =
        "LPT1: printer " + std::string(state) + " for " + std::to_string(seconds) + " s; ";
    const std::uint64_t grace_s = vudovo::PRINTER_BUSY_GRACE_MS / 1000;
    if (vudovo::printer_needs_attention(s) || seconds >= grace_s) {
        text += "Esc ends the program";
    } else {
        text += "Esc ends the program once it has been busy for " + std::to_string(grace_s) + " s";
    }
    return text;
}

io::Notice ReadinessWatch::observe_print(std::uint64_t now_us, std::size_t lost,
                                         std::optional<std::uint8_t> bios_status) {
    if (print_since_us_ == NOT_WAITING) print_since_us_ = now_us;
    const std::uint64_t waited_us = now_us - print_since_us_;
    if (waited_us < SAY_AFTER_US && lost == 0) return {};
    // Esc does nothing here: the BIOS print call has no key check, only its time-out.
    const std::string state = bios_status ? state_of(*bios_status) : "busy";
    const std::string seconds = std::to_string(waited_us / 1'000'000);
    const std::string bytes = std::to_string(lost) + (lost == 1 ? " byte" : " bytes") + " lost";
    // Shorter forms after it, for a narrow line: the words about the time-out go first, the
    // count of bytes lost last of all.
    std::string text = "LPT1: printer " + state + " for " + seconds + " s, not taking bytes";
    if (lost == 0) return {text, "printer " + state + " " + seconds + " s"};
    return {text + "; " + bytes + " to the BIOS time-out", text + "; " + bytes,
            "printer " + state + " " + seconds + " s; " + bytes, bytes};
}

}  // namespace session
