#include "session/readiness_watch.h"

#include "link/lpt_registers.h"
#include "link/port.h"

namespace session {

std::string ReadinessWatch::observe(std::uint8_t s, std::uint64_t now_us) {
    const std::uint8_t ready_mask = lpt::BIOS_NOT_BUSY | lpt::BIOS_SELECTED;
    if ((s & ready_mask) == ready_mask) {
        since_us_ = NOT_WAITING;
        return {};
    }
    if (since_us_ == NOT_WAITING) since_us_ = now_us;
    const std::uint64_t waited_us = now_us - since_us_;
    if (waited_us < SAY_AFTER_US) return {};

    const char* state = "busy";
    if (s & lpt::BIOS_PAPER_OUT) {
        state = "out of paper";
    } else if (!(s & lpt::BIOS_SELECTED)) {
        state = (s & lpt::BIOS_IO_ERROR) ? "off line" : "deselected";
    } else if (s & lpt::BIOS_IO_ERROR) {
        state = "in error";
    }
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

std::string ReadinessWatch::observe_print(std::uint64_t now_us, std::size_t lost) {
    if (print_since_us_ == NOT_WAITING) print_since_us_ = now_us;
    const std::uint64_t waited_us = now_us - print_since_us_;
    if (waited_us < SAY_AFTER_US && lost == 0) return {};
    // Esc does nothing here: the BIOS print call has no key check, only its time-out.
    std::string text =
        "LPT1: printer busy for " + std::to_string(waited_us / 1'000'000) + " s, not taking bytes";
    if (lost > 0)
        text += "; " + std::to_string(lost) + (lost == 1 ? " byte" : " bytes") +
                " lost to the BIOS time-out";
    return text;
}

}  // namespace session
