// Fuzzes the reply parsing: any reply text through the identification query and the EEPROM read,
// over the real reverse channel of a virtual PC.
#include <cstddef>
#include <cstdint>
#include <string>

#include "commands/frames.h"
#include "link/port.h"
#include "link/reply.h"
#include "machine/machine.h"
#include "printer/virtual_printer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string reply(reinterpret_cast<const char*>(data), size);
    reply = reply.substr(0, reply.find('\x0C')) + '\x0C';
    machine::VirtualClock clock;
    machine::ScriptedKeys keys(clock);
    printer::Trace trace;
    printer::VirtualPrinter printer(clock, trace);
    machine::Machine pc(clock, keys, &printer);
    vudovo::lpt_base = pc.bios_lpt1_base();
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
