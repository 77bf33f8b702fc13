// SPDX-License-Identifier: MIT
// Stop requests on the virtual PC: a SIGTERM at each kind of point in the traffic ends the
// program only where the printer is between commands, outside remote mode, outside a nibble
// exchange and after a record of EEPROM writes; a second request ends it at once.
#include "session/stop_guard.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sstream>

#include "commands/commands.h"
#include "commands/frames.h"
#include "link/port.h"
#include "link/reply.h"
#include "lpt/registers.h"
#include "machine/machine.h"
#include "pass_through.h"
#include "patterns/patterns.h"
#include "platform/platform.h"
#include "printer/virtual_printer.h"
#include "service/service.h"
#include "session/readiness_watch.h"
#include "virtual_pc.h"

namespace {

using machine::ForwardPath;
using test::Ending;
using test::Outcome;

// Passes everything to the printer and calls `at` before each access, with the count of bytes
// sent so far and the control value being written (or -1).
class Tap final : public test::PassThrough {
  public:
    using PassThrough::PassThrough;
    std::function<void(std::size_t bytes, int control)> at;
    std::uint8_t bios_print(std::uint8_t b, ForwardPath p) override {
        if (at) at(sent_, -1);
        ++sent_;
        return inner_.bios_print(b, p);
    }
    void write_register(int o, std::uint8_t v) override {
        if (at && o == lpt::CONTROL) at(sent_, v);
        inner_.write_register(o, v);
    }

  private:
    std::size_t sent_ = 0;
};

// A virtual PC whose LPT1 goes through the stop guard, as in the terminal.
struct GuardedPc {
    GuardedPc() {
        session::StopGuard::clear_requests();
        vudovo::lpt_base = machine.bios_lpt1_base();
        machine.set_wait_observer([this](machine::WaitKind kind) {
            if (kind == machine::WaitKind::Key) guard.key_wait();
            guard.check();
        });
    }
    ~GuardedPc() { session::StopGuard::clear_requests(); }

    Outcome run(const std::function<void()>& body) { return test::run_until_it_stops(body); }
    // A stop request when the printer has received `bytes` bytes.
    void stop_after_bytes(std::size_t bytes, int times = 1) {
        tap.at = [=](std::size_t sent, int control) {
            if (control < 0 && sent == bytes)
                for (int i = 0; i < times; ++i) session::StopGuard::request(SIGTERM);
        };
    }

    machine::VirtualClock clock;
    machine::ScriptedKeys keys{clock};
    std::ostringstream trace_text;
    io::Trace trace{&trace_text};
    printer::VirtualPrinter printer{clock, trace};
    Tap tap{printer};
    session::StopGuard guard{tap};
    machine::Machine machine{clock, keys, &guard};
};

constexpr int STOPPED = 128 + SIGTERM;

TEST(StopGuard, AStopIsHonouredOnlyBetweenWholeCommands) {
    struct Case {
        const char* what;
        std::function<void()> body;
        std::size_t stop_at;  // bytes received when SIGTERM comes
        std::function<void(GuardedPc&)> check;
    } cases[] = {
        {"inside an EEPROM write frame, before its value", [] { vudovo::clear_protect_counter(); },
         8,
         [](GuardedPc& pc) {
             EXPECT_EQ(pc.printer.eeprom().read(0x2C), 0) << "both writes of the record land";
             EXPECT_EQ(pc.printer.eeprom().read(0x2D), 0);
         }},
        {"inside a Bi-D write frame",
         [] {
             vudovo::bid_write(0, 3);
             vudovo::send_initialize();
         },
         4, [](GuardedPc& pc) { EXPECT_EQ(pc.printer.bidi_value(), 3); }},
        {"inside a CR motor drive frame",
         [] {
             vudovo::cr_motor_drive(1, 0, 2);
             vudovo::send_initialize();
         },
         9, [](GuardedPc& pc) { EXPECT_EQ(pc.printer.received_bytes().size(), 11u); }},
        {"inside remote mode", [] { vudovo::head_cleaning(); }, 12,
         [](GuardedPc& pc) { EXPECT_FALSE(pc.printer.remote_mode()); }},
        {"inside a raster band", [] { vudovo::print_beta_black(); }, 40,
         [](GuardedPc& pc) { EXPECT_GT(pc.printer.received_bytes().size(), 40u); }},
    };
    for (const auto& c : cases) {
        GuardedPc pc;
        pc.keys.type(test::ESC);
        pc.stop_after_bytes(c.stop_at);
        Outcome o = pc.run(c.body);
        EXPECT_EQ(o.ending, Ending::Exited) << c.what;
        EXPECT_EQ(o.status, STOPPED) << c.what;
        EXPECT_TRUE(pc.printer.between_commands()) << c.what;
        EXPECT_FALSE(pc.printer.remote_mode()) << c.what;
        EXPECT_TRUE(pc.guard.safe()) << c.what;
        EXPECT_TRUE(pc.printer.log().empty()) << c.what << ": " << pc.printer.log().front();
        c.check(pc);
    }
}

TEST(StopGuard, TheDestinationRecordIsWrittenWholeBeforeAStop) {
    GuardedPc pc;
    // SIGTERM after the ninth write frame of the record.
    pc.stop_after_bytes(9 * test::eeprom_write_frame(0, 0).size());
    Outcome o = pc.run([] {
        vudovo::change_destination(0);
        vudovo::get_key();  // the next screen's wait
    });
    EXPECT_EQ(o.ending, Ending::Exited);
    EXPECT_EQ(o.status, STOPPED);
    EXPECT_EQ(test::eeprom_writes(pc.printer.received_bytes()).size(), 20u);
    EXPECT_TRUE(pc.printer.between_commands());
}

TEST(StopGuard, ANibbleExchangeRunsToItsTermination) {
    GuardedPc pc;
    int writes_of_06 = 0;
    pc.tap.at = [&](std::size_t, int control) {
        if (control == lpt::CONTROL_HOST_BUSY_LOW && ++writes_of_06 == 3)
            session::StopGuard::request(SIGTERM);
    };
    int value = 0;
    Outcome o = pc.run([&] {
        value = vudovo::eeprom_read(0x2C) & 0xFF;
        vudovo::send_initialize();
    });
    EXPECT_EQ(o.status, STOPPED);
    EXPECT_EQ(value, 0x90) << "the reply was read whole";
    EXPECT_EQ(pc.printer.control_register(), lpt::CONTROL_COMPAT_IDLE);
    EXPECT_EQ(pc.printer.received_bytes(), test::eeprom_read_frame(0x2C))
        << "nothing after the stop";
}

TEST(StopGuard, ARequestAndTheReplyThatAnswersItAreOneExchange) {
    // A stop asked for when the request frame is whole and its reply not yet fetched, with the
    // printer sending status replies first: the stop waits for the answer.
    for (int status_replies : {0, 2}) {
        GuardedPc pc;
        pc.printer.queue_status_replies_before_next_answer(status_replies);
        bool asked = false;
        pc.tap.at = [&](std::size_t, int control) {
            if (control >= 0 && !asked) {
                asked = true;
                session::StopGuard::request(SIGTERM);
            }
        };
        int value = 0;
        Outcome o = pc.run([&] {
            value = vudovo::eeprom_read(0x2C) & 0xFF;
            vudovo::send_initialize();
        });
        EXPECT_EQ(o.status, STOPPED) << status_replies;
        EXPECT_EQ(value, 0x90) << status_replies << ": the answer was fetched before the stop";
        EXPECT_EQ(pc.printer.received_bytes(), test::eeprom_read_frame(0x2C)) << status_replies;
        EXPECT_TRUE(pc.guard.safe());
    }
    // The identification request likewise.
    GuardedPc pc;
    bool asked = false;
    pc.tap.at = [&](std::size_t, int control) {
        if (control >= 0 && !asked) {
            asked = true;
            session::StopGuard::request(SIGTERM);
        }
    };
    std::string name;
    Outcome o = pc.run([&] {
        name = vudovo::query_model_name();
        vudovo::send_initialize();
    });
    EXPECT_EQ(o.status, STOPPED);
    EXPECT_EQ(name, "Revur VUDOVO 710");
}

TEST(StopGuard, ASecondRequestAfterAWholeRecordSaysNothingWasCut) {
    GuardedPc pc;
    // Both requests in the pause after the destination record's last write.
    pc.tap.at = nullptr;
    Outcome o = pc.run([&] {
        vudovo::change_destination(0);
        session::StopGuard::request(SIGTERM);
        session::StopGuard::request(SIGTERM);
        platform::pause_ms(1500);
    });
    EXPECT_EQ(o.status, STOPPED);
    EXPECT_EQ(test::eeprom_writes(pc.printer.received_bytes()).size(), 20u);
    EXPECT_EQ(pc.guard.note().find("cut short"), std::string::npos) << pc.guard.note();
    EXPECT_NE(pc.guard.note().find("after 20 EEPROM writes in a row, between two whole frames"),
              std::string::npos)
        << pc.guard.note();
}

TEST(StopGuard, ASecondRequestEndsAtOnceAndSaysWhatItCut) {
    GuardedPc pc;
    pc.stop_after_bytes(8, 2);
    Outcome o = pc.run([] { vudovo::eeprom_write(0x2C, 0x00); });
    EXPECT_EQ(o.status, STOPPED);
    EXPECT_FALSE(pc.printer.between_commands());
    EXPECT_NE(pc.guard.note().find("stopped at once during an EEPROM write frame"),
              std::string::npos)
        << pc.guard.note();
    EXPECT_NE(pc.guard.note().find("1B 7C 00 05 00 03 FC 81"), std::string::npos)
        << pc.guard.note();
}

TEST(StopGuard, AStopDuringPrintingSaysThePageIsIncomplete) {
    GuardedPc pc;
    pc.stop_after_bytes(40);
    pc.run([] {
        vudovo::print_beta_black();
        vudovo::print_beta_black();
    });
    EXPECT_EQ(pc.guard.note(), "stopped during printing: the page is incomplete");
}

// Readiness waits: Esc ends them at once when the printer needs attention, after the busy grace
// when it is only busy; the status line says which.
TEST(ReadinessWait, EscEndsItByWhatThePrinterSays) {
    using printer::NotReady;
    struct Case {
        NotReady kind;
        std::uint64_t ends_after_us;  // from the Esc typed at 0.5 s
        const char* said;             // status line at 14 s
    } cases[] = {
        {NotReady::Offline, 0, "LPT1: printer off line for 14 s; Esc ends the program"},
        {NotReady::Deselected, 0, "LPT1: printer deselected for 14 s; Esc ends the program"},
        {NotReady::PaperOut, 0, "LPT1: printer out of paper for 14 s; Esc ends the program"},
        {NotReady::Error, 0, "LPT1: printer in error for 14 s; Esc ends the program"},
        {NotReady::Busy, vudovo::PRINTER_BUSY_GRACE_MS * 1000ull - 500'000,
         "LPT1: printer busy for 14 s; Esc ends the program"},
    };
    for (const auto& c : cases) {
        test::VirtualPc pc;
        pc.printer.set_not_ready(c.kind);
        pc.keys.type_at(500'000, test::ESC);
        Outcome o = pc.run([] { vudovo::send_block(vudovo::CMD_SV, vudovo::CMD_SV_LENGTH); });
        EXPECT_EQ(o.ending, Ending::Exited);
        EXPECT_EQ(o.status, vudovo::LINK_FAILURE_STATUS);
        const std::uint64_t after = pc.now_us() - 500'000;
        EXPECT_GE(after, c.ends_after_us) << static_cast<int>(c.kind);
        // Each step of the wait is a 1 ms pause and a few BIOS calls.
        EXPECT_LT(after, c.ends_after_us + c.ends_after_us / 20 + 100'000)
            << static_cast<int>(c.kind);
        EXPECT_TRUE(pc.received().empty()) << "no byte of the block was sent";

        session::ReadinessWatch watch;
        const std::uint8_t s = pc.printer.bios_status();
        EXPECT_EQ(watch.observe(s, 0), "");
        EXPECT_EQ(watch.observe(s, 900'000), "") << "a short wait is not worth a word";
        EXPECT_EQ(watch.observe(s, 14'000'000), c.said);
    }
    session::ReadinessWatch watch;
    EXPECT_EQ(watch.observe(lpt::BIOS_SELECTED, 0), "");
    EXPECT_EQ(watch.observe(lpt::BIOS_SELECTED, 3'000'000),
              "LPT1: printer busy for 3 s; Esc ends the program once it has been busy for 10 s");
}

// One step of a readiness wait with Esc in the key buffer: a printer that needs attention ends
// at once, and so does one that needed it earlier in the same wait and is now only busy; a busy
// printer waits out the grace.
TEST(ReadinessWait, AStepEndsAtOnceWhenThePrinterNeedsOrNeededAttention) {
    constexpr std::uint8_t BUSY = lpt::BIOS_SELECTED;  // not busy bit clear, selected
    struct Case {
        const char* what;
        std::vector<std::uint8_t> statuses;  // one step each, Esc waiting throughout
        std::size_t ends_at_step;            // 0-based; statuses.size(): did not end
    } cases[] = {
        {"off line", {0x00}, 0},
        {"deselected and busy", {lpt::BIOS_NOT_BUSY}, 0},
        {"out of paper", {lpt::BIOS_SELECTED | lpt::BIOS_PAPER_OUT}, 0},
        {"I/O error", {lpt::BIOS_SELECTED | lpt::BIOS_IO_ERROR}, 0},
        {"busy", {BUSY, BUSY, BUSY}, 3},
        {"off line, then busy", {BUSY, 0x00, BUSY}, 1},
    };
    for (const auto& c : cases) {
        test::VirtualPc pc;
        std::size_t steps = 0;
        Outcome o = pc.run([&] {
            int waited_ms = 0;
            for (std::uint8_t s : c.statuses) {
                pc.keys.type_at(pc.now_us(), test::ESC);
                vudovo::printer_not_ready_step(waited_ms, s);
                ++steps;
            }
        });
        if (c.ends_at_step == c.statuses.size()) {
            EXPECT_EQ(o.ending, Ending::Returned) << c.what;
        } else {
            EXPECT_EQ(o.ending, Ending::Exited) << c.what;
            EXPECT_EQ(o.status, vudovo::LINK_FAILURE_STATUS) << c.what;
            EXPECT_EQ(steps, c.ends_at_step) << c.what;
        }
    }
    // After attention the grace counts as spent: a printer now merely busy ends at once.
    test::VirtualPc pc;
    int waited_ms = 0;
    pc.run([&] { vudovo::printer_not_ready_step(waited_ms, 0x00); });
    EXPECT_EQ(waited_ms, vudovo::PRINTER_BUSY_GRACE_MS);
}

TEST(ReadinessWait, ABiosPrintWaitIsSaidAfterASecondWithTheBytesLost) {
    struct Step {
        std::uint64_t at_us;
        std::size_t lost;
        const char* said;
    };
    session::ReadinessWatch watch;
    const Step steps[] = {
        {0, 0, ""},
        {999'999, 0, ""},
        {1'000'000, 0, "LPT1: printer busy for 1 s, not taking bytes"},
        {2'000'000, 1,
         "LPT1: printer busy for 2 s, not taking bytes; 1 byte lost to the BIOS time-out"},
        {14'500'000, 7,
         "LPT1: printer busy for 14 s, not taking bytes; 7 bytes lost to the BIOS time-out"},
    };
    // The notice's first form (shorter ones follow it for a narrow line).
    auto said = [&](std::uint64_t at, std::size_t lost, std::optional<std::uint8_t> status = {}) {
        return watch.observe_print(at, lost, status).text();
    };
    for (const Step& s : steps) EXPECT_EQ(said(s.at_us, s.lost), s.said) << s.at_us;
    watch.ready();  // a byte taken: a new wait starts from its own beginning
    EXPECT_EQ(said(20'000'000, 0), "");
    EXPECT_EQ(said(21'000'000, 0), "LPT1: printer busy for 1 s, not taking bytes");
    // What the port's wait read names the state; the count of bytes lost stays in every form.
    EXPECT_EQ(said(22'000'000, 0, 0x00), "LPT1: printer off line for 2 s, not taking bytes");
    const io::Notice all = watch.observe_print(23'000'000, 13, 0x10);
    EXPECT_EQ(all.forms.back(), "13 bytes lost");
}

// The printer's state by its BIOS status bits, as the troubleshooting table names them.
TEST(ReadinessWait, TheStateIsNamedByTheStatusBits) {
    using B = std::uint8_t;
    struct Case {
        B status;
        const char* state;
    } cases[] = {
        {0x90, "busy"},          // selected, not busy: (a handshake)
        {0x10, "busy"},          // selected, busy
        {0x00, "off line"},      // not selected and busy: switched off line
        {0x08, "off line"},      // not selected, in error
        {0x80, "deselected"},    // not selected, not busy, no error
        {0x18, "in error"},      // selected, in error
        {0x30, "out of paper"},  // paper out, whatever else
        {0xA0, "out of paper"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(session::ReadinessWatch::state_of(c.status), c.state) << int(c.status);
}

// A printer that takes bytes (selected, not busy) but reports an error or no paper is named at
// once, though nothing waits for it; one that takes bytes and reports nothing is not.
TEST(ReadinessWait, APrinterInErrorThatTakesBytesIsSaidAtOnce) {
    struct Case {
        std::uint8_t status;
        const char* said;
    } cases[] = {
        {0x90, ""},
        {0x98, "LPT1: printer in error, though not busy: what it is sent may be lost"},
        {0xB0, "LPT1: printer out of paper, though not busy: what it is sent may be lost"},
    };
    for (const auto& c : cases) {
        session::ReadinessWatch watch;
        EXPECT_EQ(watch.observe(c.status, 0), c.said) << int(c.status);
        EXPECT_EQ(watch.waited_us(5'000'000), 0u) << "nothing waits";
    }
}

TEST(StopGuard, ABytesTheBiosLostIsCounted) {
    GuardedPc pc;
    pc.printer.set_not_ready(printer::NotReady::Busy);
    int lost_said = 0;
    auto hold = pc.guard.on_lost([&] { ++lost_said; });
    pc.run([] {
        vudovo::send_byte(0x1B);
        vudovo::send_byte(0x40);
    });
    EXPECT_EQ(pc.guard.bytes_lost(), 2u);
    EXPECT_EQ(lost_said, 2);
    EXPECT_FALSE(pc.guard.in_bios_print());
    EXPECT_TRUE(pc.printer.received_bytes().empty());
}

TEST(ReadinessWait, EscTypedAheadForAReadyPrinterStaysForTheScreen) {
    test::VirtualPc pc;
    pc.keys.type_at(0, test::ESC);
    pc.run([] { vudovo::eeprom_read(0x2C); });
    int key = 0;
    pc.run([&] { key = vudovo::get_key(); });
    EXPECT_EQ(key, test::ESC);
}

}  // namespace

namespace {

// The rule as the guard decides it, reply by reply on the port's own channel.
TEST(StopGuard, ARequestIsUnderWayUntilItsAnswerOrThePrintersSilence) {
    GuardedPc pc;
    const std::string request = test::eeprom_read_frame(0x2C);
    for (char b : request) pc.guard.bios_print(static_cast<std::uint8_t>(b), ForwardPath::Block);
    EXPECT_FALSE(pc.guard.safe()) << "the request sent, its reply not read";
    pc.guard.reply_read("@BDC ST\r\nST:00;\x0C");
    EXPECT_FALSE(pc.guard.safe()) << "a status reply: the answer is still to come";
    pc.guard.reply_read("");
    EXPECT_TRUE(pc.guard.safe()) << "asked, the printer had nothing: its silence";
    for (char b : request) pc.guard.bios_print(static_cast<std::uint8_t>(b), ForwardPath::Block);
    EXPECT_FALSE(pc.guard.safe()) << "a new request is under way again";
    pc.guard.reply_read("@BDC PS\r\nEE:2C90;\x0C");
    EXPECT_TRUE(pc.guard.safe()) << "answered";
}

}  // namespace
