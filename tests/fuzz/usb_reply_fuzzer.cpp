// SPDX-License-Identifier: MIT
// Fuzzes the USB port's reply path: the program's identification query and EEPROM read through
// the LPT1 emulation, with the printer's bulk IN data cut at any points, a port status of any
// bits, stalls and silences.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "commands/commands.h"
#include "commands/frames.h"
#include "link/port.h"
#include "link/reply.h"
#include "machine/machine.h"
#include "ports/fake_usb_transport.h"
#include "ports/usb_port.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    machine::VirtualClock clock;
    machine::ScriptedKeys keys(clock);
    // A port status that says the printer needs attention holds the program in its readiness
    // wait until Esc: the technician gives up after a minute.
    for (std::uint64_t minute = 1; minute <= 3; ++minute) keys.type_at(minute * 60'000'000, 0x011B);
    io::Trace trace;
    // The input's first byte is the GET_PORT_STATUS answer, the rest the bulk IN transfers.
    const std::size_t skip = size > 0 ? 1 : 0;
    auto port = ports::UsbPort::over(
        std::make_unique<test_ports::InputTransport>("usb:1-2 1209:0710", data + skip, size - skip,
                                                     size > 0 ? data[0] : 0x18),
        clock, trace);
    machine::Machine pc(clock, keys, port.get());
    vudovo::lpt_base = pc.bios_lpt1_base();
    try {
        const char* name = vudovo::query_model_name();
        for (const char* c = name; *c != '\0'; ++c) {
            if (static_cast<unsigned char>(*c) < 0x20) __builtin_trap();
        }
        vudovo::eeprom_read(0x2C);
    } catch (const machine::ProgramExit&) {
    } catch (const machine::KeyScriptExhausted&) {
    }
    port->close();
    return 0;
}
