// SPDX-License-Identifier: MIT
// Stop requests (SIGINT, SIGTERM, SIGHUP, SIGQUIT, Ctrl+C, Ctrl+\) honoured only at a safe
// point: never inside an ESC "|" frame or any other command, inside remote mode, inside a
// nibble-mode exchange, between a request and the reply exchange that answers it, or inside a
// record of EEPROM writes. The guard stands between the machine
// and LPT1 and reads the forward bytes with the printer's own interpreter, so the program learns
// nothing of it. A second request ends at once and says what it cut.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <string>

#include "io/hook.h"
#include "machine/lpt_device.h"
#include "ports/nibble_sniffer.h"
#include "printer/interpreter.h"

namespace session {

class StopGuard final : public machine::LptDevice, private printer::InterpreterSink {
  public:
    explicit StopGuard(machine::LptDevice& inner) : inner_(inner) {}

    // Async-signal-safe: records a request (the first signal number is the one ended with).
    static void request(int signo);
    // Forgets every request (tests run many sessions in one process).
    static void clear_requests();
    // Installs request() for SIGINT, SIGTERM, SIGHUP and SIGQUIT, and ignores SIGPIPE (a reader
    // that goes away, of a trace or of the results, is a failed write, said and counted, not a
    // death in the middle of a frame). Called first thing, before any file or port is opened, so
    // that every signal counts.
    static void install_signal_handlers();
    // The signal of the first stop request, or 0 when none came.
    static int requested_signal();

    // Ends the program (throws machine::ProgramExit with 128 + n) when a stop was requested and
    // the printer is at a safe point, or at once on a second request.
    void check();
    // The program waits for a key: whatever record of writes it was making is complete.
    void key_wait();
    // Called once while a request waits for a safe point, with what it waits for.
    [[nodiscard]] auto on_deferred(std::function<void(const std::string&)> f) {
        return on_deferred_.set(std::move(f));
    }

    // Every BIOS status the program reads, and every byte the printer took: for what the
    // status line says about a wait.
    [[nodiscard]] auto on_status(std::function<void(std::uint8_t)> f) {
        return on_status_.set(std::move(f));
    }
    [[nodiscard]] auto on_taken(std::function<void()> f) { return on_taken_.set(std::move(f)); }
    // A byte the printer did not take within the BIOS time-out: lost, as on a PC.
    [[nodiscard]] auto on_lost(std::function<void()> f) { return on_lost_.set(std::move(f)); }
    std::size_t bytes_lost() const { return bytes_lost_; }
    // Whether the program is inside a BIOS print call now: the printer has not yet taken the
    // byte (a wait that the status line says once it lasts).
    bool in_bios_print() const { return in_print_; }

    // A reply the host read the port's own way: the request it answers is done with. Empty:
    // the printer was asked and had nothing; from there the wait for the answer is the
    // printer's silence, which a stop need not sit out (the next session resets the printer
    // before its first byte, so an answer it gives later reaches no one).
    void reply_read(const std::string& reply);

    bool safe() const;
    // Nothing half-sent and no exchange open: only a record of writes may be under way.
    bool frames_whole() const;
    // What is under way now, as a note: empty at a safe point.
    std::string under_way() const;
    // The note for stderr after the program ended: what a stop cut short, if anything.
    const std::string& note() const { return note_; }

    // machine::LptDevice: every access goes on to the device, after the check.
    std::uint16_t base() const override { return inner_.base(); }
    std::uint8_t bios_print(std::uint8_t byte, machine::ForwardPath path) override;
    std::uint8_t bios_status() override;
    std::uint8_t read_register(int offset) override;
    void write_register(int offset, std::uint8_t value) override;
    std::optional<std::uint8_t> print_wait_status() const override {
        return inner_.print_wait_status();
    }
    void end_print_wait() override { inner_.end_print_wait(); }

  private:
    // printer::InterpreterSink: each completed command, to know where records and pages end.
    void initialize() override {
        other_command();
        page_open_ = false;
    }
    void identification_request() override {
        other_command();
        awaiting_reply_ = true;
    }
    // The printer was asked for the reply and had nothing: from here on the wait for it is a
    // printer's silence, which a stop need not sit out (the next session resets the printer
    // before its first byte, so the answer it may still give reaches no one).
    void eeprom_write(std::uint8_t, std::uint8_t) override;
    void eeprom_read_request(std::uint8_t) override {
        other_command();
        awaiting_reply_ = true;
    }
    void bid_write(std::uint8_t, int) override { other_command(); }
    void motor_drive(char, std::span<const std::uint8_t>) override { other_command(); }
    void remote_command(std::string_view, std::span<const std::uint8_t>) override {
        other_command();
    }
    void band(const printer::BandHeader&, std::span<const std::uint8_t>) override { printed(); }
    void line_feed() override { printed(); }
    void text(char) override { printed(); }
    void form_feed() override {
        other_command();
        page_open_ = false;
    }
    // Any other command: the program has moved on from a request it sent.
    void other_command() {
        writes_in_record_ = 0;
        awaiting_reply_ = false;
        printer_silent_ = false;
    }
    void printed() {
        other_command();
        page_open_ = true;
    }

    [[noreturn]] void stop(const std::string& note);

    machine::LptDevice& inner_;
    printer::Interpreter interpreter_{*this};
    std::string command_bytes_;  // bytes of the command under way
    int writes_in_record_ = 0;
    bool exchange_open_ = false;  // negotiation (1284 Active high) to event 28
    // A request (identification, EEPROM read) was sent and the reply that answers it has not
    // been read: a printer would hand it to the next session's first query.
    bool awaiting_reply_ = false;
    bool printer_silent_ = false;  // asked for that reply, it had nothing
    ports::NibbleSniffer sniffer_;
    bool terminating_ = false;
    bool page_open_ = false;
    bool deferred_said_ = false;
    std::string note_;
    io::Hook<void(const std::string&)> on_deferred_;
    io::Hook<void(std::uint8_t)> on_status_;
    io::Hook<void()> on_taken_;
    io::Hook<void()> on_lost_;
    bool in_print_ = false;
    std::size_t bytes_lost_ = 0;
};

}  // namespace session
