// Fuzzes the virtual printer's interpreter, renderer and EEPROM with any forward byte stream.
#include <cstddef>
#include <cstdint>

#include "machine/clock.h"
#include "printer/virtual_printer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    machine::VirtualClock clock;
    printer::Trace trace;
    printer::VirtualPrinter printer(clock, trace);
    printer.print(data, size);
    return 0;
}
