// SPDX-License-Identifier: MIT
// A fresh virtual PC for one test: virtual clock, scripted keys, the virtual printer on LPT1, and
// a way to run the program or one screen of it until it returns, ends, or waits for a key that
// the script does not have.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "link/port.h"
#include "machine/machine.h"
#include "printer/virtual_printer.h"

namespace test {

enum class Ending { Returned, Exited, WaitingForKey };

struct Outcome {
    Ending ending;
    int status = 0;  // exit status when Exited
};

// Runs program code until it returns, ends, or waits for a key that the script does not have.
inline Outcome run_until_it_stops(const std::function<void()>& body) {
    try {
        body();
        return {Ending::Returned};
    } catch (const machine::ProgramExit& e) {
        return {Ending::Exited, e.status};
    } catch (const machine::KeyScriptExhausted&) {
        return {Ending::WaitingForKey};
    }
}

class VirtualPc {
  public:
    VirtualPc() { vudovo::lpt_base = machine.bios_lpt1_base(); }

    Outcome run(const std::function<void()>& body) { return run_until_it_stops(body); }
    Outcome run_program() {
        int status = 0;
        Outcome o = run([&] { status = program_main(); });
        if (o.ending == Ending::Returned) o.status = status;
        return o;
    }

    void type(std::initializer_list<std::uint16_t> keys) {
        for (auto k : keys) this->keys.type(k);
    }

    // Screen access, 1-based.
    std::string text(int column, int row, int length) const {
        return machine.screen().text_at(column, row, length);
    }
    std::string row(int r) const { return machine.screen().row_text(r); }
    const machine::Cell& cell(int column, int row) const {
        return machine.screen().cell(column, row);
    }
    std::string screen() const { return machine.screen().dump(); }
    // Column (1-based) where `s` starts on row r, or 0.
    int find(const std::string& s, int r) const {
        auto p = row(r).find(s);
        return p == std::string::npos ? 0 : static_cast<int>(p) + 1;
    }
    std::string received() const { return printer.received_bytes(); }
    std::string received(machine::ForwardPath path) const { return printer.received_bytes(path); }
    std::uint64_t now_us() const { return clock.now_us(); }

    static int program_main();

    machine::VirtualClock clock;
    machine::ScriptedKeys keys{clock};
    std::ostringstream trace_text;
    io::Trace trace{&trace_text};
    printer::VirtualPrinter printer{clock, trace};
    mutable machine::Machine machine{clock, keys, &printer};
};

// Bytes from a list of values, for comparing with what the printer received.
inline std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

inline std::size_t count_of(const std::string& haystack, const std::string& needle) {
    std::size_t n = 0;
    for (auto p = haystack.find(needle); p != std::string::npos; p = haystack.find(needle, p + 1))
        ++n;
    return n;
}

// The ESC "|" write frame for one EEPROM byte, as it goes on the wire.
inline std::string eeprom_write_frame(int address, int value) {
    return bytes({0x1B, 0x7C, 0x00, 0x05, 0x00, 0x03, 0xFC, 0x81, address, value});
}
inline std::string eeprom_read_frame(int address) {
    return bytes({0x1B, 0x7C, 0x00, 0x04, 0x00, 0x21, 0xDE, 0x11, address});
}

// The addresses of every EEPROM write in a byte stream, in order.
std::vector<int> eeprom_writes(const std::string& received);
std::vector<int> eeprom_reads(const std::string& received);

constexpr std::uint16_t ESC = vudovo::KEY_ESC;
constexpr std::uint16_t ENTER = vudovo::KEY_ENTER;
constexpr std::uint16_t UP = vudovo::KEY_UP;
constexpr std::uint16_t DOWN = vudovo::KEY_DOWN;
constexpr std::uint16_t SPACE = vudovo::KEY_SPACE;
constexpr std::uint16_t CTRL_J = vudovo::KEY_CTRL_J;
constexpr std::uint16_t KEY_A = 0x1E61;

}  // namespace test
