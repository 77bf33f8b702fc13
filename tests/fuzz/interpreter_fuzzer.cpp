// SPDX-License-Identifier: MIT
// Fuzzes the virtual printer's interpreter, renderer and EEPROM with any forward byte stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "machine/clock.h"
#include "printer/virtual_printer.h"

namespace {
constexpr int FUZZ_SHEET_WIDTH = 256;
constexpr int FUZZ_SHEET_HEIGHT = 256;
// The cost of one input is capped by pages: past a few, more pages only repeat the paths the
// first ones ran, and an input of many form feeds would slow every run that mutates it.
constexpr int FUZZ_PAGE_BUDGET = 3;
constexpr std::size_t FUZZ_FEED = 512;  // bytes fed between looks at the page count
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    machine::VirtualClock clock;
    io::Trace trace;
    printer::VirtualPrinter printer(clock, trace);
    // A small sheet: every dot path runs, without an A4 sheet's 12 MB for each input.
    printer.pages().set_sheet_size(FUZZ_SHEET_WIDTH, FUZZ_SHEET_HEIGHT);
    printer.keep_received(false);
    for (std::size_t at = 0; at < size && printer.pages().pages_finished() < FUZZ_PAGE_BUDGET;) {
        const std::size_t n = std::min(FUZZ_FEED, size - at);
        printer.print(data + at, n);
        at += n;
    }
    return 0;
}
