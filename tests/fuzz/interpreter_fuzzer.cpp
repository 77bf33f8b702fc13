// Fuzzes the virtual printer's interpreter, renderer and EEPROM with any forward byte stream.
#include <cstddef>
#include <cstdint>

#include "machine/clock.h"
#include "printer/virtual_printer.h"

namespace {
constexpr int FUZZ_SHEET_WIDTH = 256;
constexpr int FUZZ_SHEET_HEIGHT = 256;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    machine::VirtualClock clock;
    printer::Trace trace;
    printer::VirtualPrinter printer(clock, trace);
    // A small sheet: every dot path runs, without an A4 sheet's 12 MB for each input.
    printer.pages().set_sheet_size(FUZZ_SHEET_WIDTH, FUZZ_SHEET_HEIGHT);
    printer.keep_received(false);
    printer.print(data, size);
    return 0;
}
