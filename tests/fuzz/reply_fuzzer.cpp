// SPDX-License-Identifier: MIT
// Fuzzes the reply parsing: any reply text through the identification query and the EEPROM read,
// over the real reverse channel of a virtual PC. The first byte picks the peripheral's faults (a
// silent negotiation, nAck stuck, a reply cut after a low nibble), status replies before the
// answer, and a printer that does not answer requests, so the program's failure paths run too.
#include <cstddef>
#include <cstdint>
#include <string>

#include "commands/commands.h"
#include "commands/frames.h"
#include "link/port.h"
#include "link/reply.h"
#include "machine/machine.h"
#include "printer/virtual_printer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t control = data[0];
    std::string reply(reinterpret_cast<const char*>(data) + 1, size - 1);
    reply = reply.substr(0, reply.find('\x0C')) + '\x0C';
    machine::VirtualClock clock;
    machine::ScriptedKeys keys(clock);
    io::Trace trace;
    printer::VirtualPrinter printer(clock, trace);
    machine::Machine pc(clock, keys, &printer);
    vudovo::lpt_base = pc.bios_lpt1_base();
    constexpr printer::NibblePeripheral::Fault FAULTS[] = {
        printer::NibblePeripheral::Fault::None,
        printer::NibblePeripheral::Fault::SilentNegotiation,
        printer::NibblePeripheral::Fault::AckStuckHigh,
        printer::NibblePeripheral::Fault::AckStuckLow,
        printer::NibblePeripheral::Fault::StallAfterLowNibble,
    };
    // Most inputs run without a fault, so that the replies themselves get the time.
    const int fault = (control & 0x0F) < 5 ? (control & 0x0F) : 0;
    printer.set_nibble_fault(FAULTS[fault]);
    printer.queue_status_replies_before_next_answer((control >> 4) & 0x07);
    printer.set_answers_requests((control & 0x80) == 0);
    try {
        printer.set_next_reply(reply);
        const char* name = vudovo::query_model_name();
        for (const char* c = name; *c != '\0'; ++c) {
            if (static_cast<unsigned char>(*c) < 0x20) __builtin_trap();
        }
        printer.set_next_reply(reply);
        vudovo::eeprom_read(0x2C);
    } catch (const machine::ProgramExit&) {
    } catch (const machine::KeyScriptExhausted&) {
    }
    return 0;
}
