// SPDX-License-Identifier: MIT
// The terminal read between the slices of a pause and of a device's own wait in a BIOS print
// call, on a pseudo-terminal: Ctrl+C is a stop request there and then, and Esc ends a device's
// wait, not a pause.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <thread>

#include "console/console.h"
#include "held_print.h"
#include "host/screens.h"
#include "io/trace.h"
#include "machine/clock.h"
#include "printer/virtual_printer.h"
#include "pty.h"
#include "session/real_clock.h"

namespace {

TEST(Slices, CtrlCStopsAndEscEndsOnlyADevicesWait) {
    struct Case {
        const char* what;
        const char* typed;
        bool in_print;    // typed while the device holds a BIOS print call (else in a pause)
        int stop;         // the stop request it makes, or 0
        bool wait_ended;  // the device's wait ended by it
    } cases[] = {
        {"Ctrl+C in a pause", "\x03", false, SIGINT, false},
        {"Ctrl+\\ in a pause", "\x1c", false, SIGQUIT, false},
        {"Esc in a pause", "\x1b", false, 0, false},
        {"Esc in a device's BIOS print wait", "\x1b", true, 0, true},
        {"Ctrl+C in a device's BIOS print wait", "\x03", true, SIGINT, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int status = test::in_a_terminal(80, 26, [&](int terminal) {
            session::StopGuard::clear_requests();
            machine::VirtualClock clock;
            std::ostringstream trace_text;
            io::Trace trace{&trace_text};
            printer::VirtualPrinter printer{clock, trace};
            // Held for up to 3 s, looked at every 10 ms.
            session::RealClock real;
            test::HeldPrint held(printer, real, 10'000, 300);
            session::StopGuard guard(held);
            terminal::TerminalView view({"LPT1: test", {}});
            view.set_stop_handler([](int signo) { session::StopGuard::request(signo); });
            bool said_ended = false;
            // What was typed has been decoded (an Esc alone once the escape time-out passed).
            auto decoded = [&] {
                return session::StopGuard::requested_signal() != 0 || view.typed(vudovo::KEY_ESC);
            };
            held.over = decoded;
            held.between_slices = [&] {
                said_ended = host::keys_between_slices(view, guard) || said_ended;
            };
            if (::write(terminal, c.typed, std::strlen(c.typed)) < 0) return false;
            if (c.in_print) {
                guard.bios_print(0x0D, machine::ForwardPath::Byte);
            } else {
                for (int slice = 0; slice < 300 && !decoded(); ++slice) {
                    said_ended = host::keys_between_slices(view, guard) || said_ended;
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            }
            const bool esc_left = view.typed(vudovo::KEY_ESC);
            view.close();
            bool held_up = true;
            auto expect = [&](bool ok, const char* what) {
                if (!ok) std::fprintf(stderr, "%s: %s\n", c.what, what);
                held_up = held_up && ok;
            };
            expect(session::StopGuard::requested_signal() == c.stop, "the stop request");
            expect(said_ended == c.wait_ended, "what keys_between_slices said");
            expect(held.ended == c.wait_ended, "the device's wait");
            if (c.wait_ended) expect(esc_left, "the Esc is left for the program");
            session::StopGuard::clear_requests();
            return held_up;
        });
        EXPECT_EQ(status, 0);
    }
}

}  // namespace
