// SPDX-License-Identifier: MIT
// The PC behind the platform calls: console driver and text screen, keyboard buffer, clock,
// the end of the program, and LPT1. One machine is current at a time; the platform calls go to it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "io/reason.h"
#include "machine/clock.h"
#include "machine/console_driver.h"
#include "machine/keyboard.h"
#include "machine/lpt_device.h"
#include "machine/text_screen.h"

namespace machine {

// Thrown by the end of the program; whoever runs the program catches it. The host may end the
// program too (a stop, a wait given up, a write withheld), with its reason.
struct ProgramExit {
    int status;
    std::string reason;  // the host's own, or empty: the program's text is on its screen
    io::Reason code = io::Reason::None;  // the host's own; the program's link says its own
};

// When the program waits: the terminal brings its view up to date then.
enum class WaitKind { Key, Pause, Printer };

class Machine {
  public:
    Machine(Clock& clock, KeySource& keys, LptDevice* lpt);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    static Machine& current();

    TextScreen& screen() { return screen_; }
    ConsoleDriver& console() { return console_; }
    Clock& clock() { return clock_; }
    LptDevice* lpt() { return lpt_; }
    void set_lpt1_word(std::uint16_t base) { lpt1_word_ = base; }
    void set_wait_observer(std::function<void(WaitKind)> observer) {
        observer_ = std::move(observer);
    }
    // A transcript of every platform call the outside sees, one line a call, in order: port
    // accesses, BIOS printer calls, DOS writes and output status, pauses, keyboard polls and
    // flushes. A run of the same line is one line with its count ("read status x3"). Null: off.
    void set_transcript(std::vector<std::string>* lines) { transcript_ = lines; }

    // Platform services.
    int dos_write(int handle, const void* bytes, std::size_t count);
    bool bios_key_waiting();
    std::uint16_t bios_key_read();
    std::uint8_t dos_input_status();
    void dos_flush_input();
    std::uint8_t bios_print_byte(std::uint8_t byte);
    void bios_print_bytes(const std::uint8_t* bytes, std::size_t count);
    std::uint8_t bios_printer_status();
    std::uint8_t dos_output_status(int handle);
    std::uint16_t bios_lpt1_base() const { return lpt1_word_; }
    std::uint8_t port_in(std::uint16_t port);
    void port_out(std::uint16_t port, std::uint8_t value);
    void pause_ms(unsigned ms);
    [[noreturn]] void end_program(int status);

  private:
    // The cost of one ISA port access, and of one BIOS printer call.
    static constexpr std::uint64_t PORT_ACCESS_US = 1;
    static constexpr std::uint64_t BIOS_CALL_US = 10;
    // Key polls in a row with nothing else between them: the program is waiting for a key.
    static constexpr int IDLE_POLLS_BEFORE_WAIT = 2;

    void activity() { idle_polls_ = 0; }
    void record(std::string line);
    void fill_key_buffer();
    bool lpt_register(std::uint16_t port, int& offset) const;
    void notify(WaitKind kind) {
        if (observer_) observer_(kind);
    }

    Clock& clock_;
    KeySource& keys_;
    LptDevice* lpt_;
    TextScreen screen_;
    ConsoleDriver console_{screen_};
    std::deque<std::uint16_t> key_buffer_;
    std::uint16_t lpt1_word_;
    bool status_polled_ = false;  // a BIOS status read since the last BIOS print
    int idle_polls_ = 0;
    std::function<void(WaitKind)> observer_;
    std::vector<std::string>* transcript_ = nullptr;
    std::string last_line_;
    int last_count_ = 0;
    Machine* previous_;
};

}  // namespace machine
