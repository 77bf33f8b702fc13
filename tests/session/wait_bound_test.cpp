// SPDX-License-Identifier: MIT
// The bound on a wait for the printer, on the virtual clock: said at its first second and again
// every five while it lasts, given up at --wait seconds (a merely busy printer after the busy
// grace too), each later wait said at its own first second.
#include "session/wait_bound.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <vector>

#include "held_print.h"
#include "link/port.h"
#include "machine/machine.h"
#include "printer/virtual_printer.h"
#include "virtual_pc.h"

namespace {

using printer::NotReady;

struct Said {
    std::uint64_t at_ms;
    std::string text;
};

// The virtual printer behind the guard, as a session puts LPT1 together, and the bound on it.
struct BoundPc {
    explicit BoundPc(std::uint64_t wait_s)
        : wait(
              guard, clock, wait_s,
              [this](const std::string& s) {
                  said.push_back({clock.now_us() / 1000, s});
              },
              nullptr) {
        vudovo::lpt_base = machine.bios_lpt1_base();
    }
    // The program sends one byte, waiting for the printer as it does; the time it ended at.
    test::Outcome send() {
        return test::run_until_it_stops([] {
            const std::uint8_t byte = 0x0D;
            vudovo::send_block(&byte, 1);
        });
    }
    machine::VirtualClock clock;
    machine::ScriptedKeys keys{clock};
    std::ostringstream trace_text;
    io::Trace trace{&trace_text};
    printer::VirtualPrinter printer{clock, trace};
    session::StopGuard guard{printer};
    machine::Machine machine{clock, keys, &guard};
    std::vector<Said> said;
    session::WaitBound wait;
};

TEST(WaitBound, AWaitIsSaidEveryFiveSecondsAndGivenUpAtWait) {
    struct Case {
        const char* what;
        NotReady kind;
        std::uint64_t wait_s;
        std::uint64_t ends_ms;                  // given up at
        std::vector<std::uint64_t> said_at_ms;  // when it was said
    } cases[] = {
        {"off line, --wait 3", NotReady::Offline, 3, 3000, {1000}},
        {"off line, --wait 12", NotReady::Offline, 12, 12'000, {1000, 6000, 11'000}},
        {"out of paper, --wait 1", NotReady::PaperOut, 1, 1000, {1000}},
        // A busy printer may be at its own work: the busy grace before --wait counts.
        {"busy, --wait 2", NotReady::Busy, 2, 12'000, {1000, 6000, 11'000}},
        {"off line, --wait 0", NotReady::Offline, 0, 1000, {1000}},
    };
    for (const Case& c : cases) {
        BoundPc pc(c.wait_s);
        pc.printer.set_not_ready(c.kind);
        const test::Outcome o = pc.send();
        EXPECT_EQ(o.ending, test::Ending::Exited) << c.what;
        EXPECT_EQ(o.status, vudovo::LINK_FAILURE_STATUS) << c.what;
        const std::uint64_t ended_ms = pc.clock.now_us() / 1000;
        EXPECT_GE(ended_ms, c.ends_ms) << c.what;
        EXPECT_LT(ended_ms, c.ends_ms + 100) << c.what << ": not a second later";
        std::vector<std::uint64_t> at;
        for (const Said& s : pc.said) at.push_back(s.at_ms / 100 * 100);
        EXPECT_EQ(at, c.said_at_ms) << c.what;
    }
}

// A wait that ended is over: the next one is said at its own first second and has its own
// --wait, however long the first lasted.
TEST(WaitBound, ALaterWaitIsSaidAtItsOwnFirstSecond) {
    BoundPc pc(5);
    pc.printer.set_not_ready(NotReady::Offline, 4'000'000);
    EXPECT_EQ(pc.send().ending, test::Ending::Returned) << "ready again after 4 s, within --wait";
    ASSERT_EQ(pc.said.size(), 1u);
    const std::uint64_t second_from = pc.clock.now_us() / 1000;
    pc.printer.set_not_ready(NotReady::Offline, 3'000'000);
    EXPECT_EQ(pc.send().ending, test::Ending::Returned) << "a second wait of 3 s, within --wait";
    ASSERT_EQ(pc.said.size(), 2u);
    EXPECT_GE(pc.said[1].at_ms, second_from + 1000);
    EXPECT_LT(pc.said[1].at_ms, second_from + 1100);
    EXPECT_NE(pc.said[1].text.find("for 1 s"), std::string::npos) << pc.said[1].text;
}

// A port's own wait inside a BIOS print (ppdev's busy wait for a byte the printer does not take,
// a USB bulk OUT that stalls): what it reports counts towards --wait as the program's own waits
// do, and is said.
TEST(WaitBound, APortsOwnWaitInsideABiosPrintCountsTowardsWait) {
    machine::VirtualClock clock;
    machine::ScriptedKeys keys{clock};
    std::ostringstream trace_text;
    io::Trace trace{&trace_text};
    printer::VirtualPrinter printer{clock, trace};
    // Not taken for 100 s: a bound that works ends the wait long before.
    test::HeldPrint held{printer, clock, 100'000, 1000};
    session::StopGuard guard{held};
    machine::Machine machine{clock, keys, &guard};
    vudovo::lpt_base = machine.bios_lpt1_base();
    std::vector<Said> said;
    session::WaitBound wait(
        guard, clock, 4,
        [&](const std::string& s) {
            said.push_back({clock.now_us() / 1000, s});
        },
        nullptr);
    held.between_slices = [&] { wait.between_slices(); };
    const test::Outcome o = test::run_until_it_stops([] {
        const std::uint8_t byte = 0x0D;
        vudovo::send_block(&byte, 1);
    });
    EXPECT_EQ(o.ending, test::Ending::Exited);
    EXPECT_EQ(o.status, vudovo::LINK_FAILURE_STATUS);
    EXPECT_GE(clock.now_us(), 4'000'000u);
    EXPECT_LT(clock.now_us(), 4'200'000u) << "given up at --wait";
    ASSERT_FALSE(said.empty());
    EXPECT_NE(said.front().text.find("off line"), std::string::npos) << said.front().text;
}

}  // namespace
