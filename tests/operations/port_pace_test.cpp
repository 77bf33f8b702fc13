// SPDX-License-Identifier: MIT
// Replies through the port's own channel: split at their end marks, read by the program's rules,
// a silent printer given up after two seconds of time, the pause between asks doubling.
#include <gtest/gtest.h>

#include <csignal>
#include <deque>

#include "commands/commands.h"
#include "commands/frames.h"
#include "io/trace.h"
#include "link/reply.h"
#include "lpt/registers.h"
#include "operations/operations.h"
#include "operations/test_host.h"
#include "pass_through.h"
#include "ports/kernel_nibble.h"
#include "session/eeprom_watch.h"
#include "session/stop_guard.h"
#include "virtual_pc.h"

using test::VirtualPc;

namespace {

// Replies handed over as a port's own channel would, one exchange each; an empty one is a
// printer with nothing ready yet.
struct ScriptedChannel final : ports::ReplyChannel {
    std::deque<std::string> replies;
    int asked = 0;
    std::string read_reply() override {
        ++asked;
        if (replies.empty()) return {};
        std::string r = replies.front();
        replies.pop_front();
        return r;
    }
};

// The operations' reply reading through a port's channel: the exchanges' bytes split into
// replies at their end marks, each read by the program's rules.
TEST(PortPace, RepliesAreSplitAtTheirEndMarksAndReadByTheProgramsRules) {
    const std::string status = "@BDC ST\r\nST:00;\x0C";
    const std::string value_90 = "@BDC PS\r\nEE:2C90;\x0C";
    const std::string value_01 = "@BDC PS\r\nEE:2D01;\x0C";
    const std::string id = "@BDC PS\r\nMFG:RUVIZ;MDL:VUDOVO 710;DES:Revur VUDOVO 710;\x0C";
    auto times = [](const std::string& r, int n) {
        std::string all;
        for (int i = 0; i < n; ++i) all += r;
        return all;
    };
    struct Case {
        const char* what;
        std::vector<std::string> command;
        std::vector<std::string> exchanges;
        int status;
        const char* said;              // in the document (a result, or the error of a failure)
        const char* reason = nullptr;  // a failure's
    } cases[] = {
        {"two replies", {"counter"}, {value_90, value_01}, 0, "\"counter\": 400"},
        {"two replies in one exchange", {"counter"}, {value_90 + value_01}, 0, "\"counter\": 400"},
        {"status replies first, apart and together",
         {"counter"},
         {status, status + status + value_90, status, value_01},
         0,
         "\"counter\": 400"},
        {"no data, then data",
         {"counter"},
         {"", "", value_90, "", value_01},
         0,
         "\"counter\": 400"},
        {"no end mark: each exchange a reply",
         {"counter"},
         {"@BDC PS\r\nEE:2C90;", "@BDC PS\r\nEE:2D01;"},
         0,
         "\"counter\": 400"},
        {"no status reply", {"identify"}, {id}, 0, "\"model\": \"Revur VUDOVO 710\""},
        {"1 status reply", {"identify"}, {status + id}, 0, "\"model\": \"Revur VUDOVO 710\""},
        {"10 status replies", {"identify"}, {times(status, 10) + id}, 0, "\"model\": \"Revur"},
        {"11 status replies, the program's limit",
         {"identify"},
         {times(status, 11) + id},
         0,
         "\"model\": \"Revur VUDOVO 710\""},
        {"12 status replies: one past the limit",
         {"identify"},
         {times(status, 12) + id},
         1,
         "comunication ERROR",
         "status-replies"},
        {"20 status replies",
         {"identify"},
         {times(status, 20) + id},
         1,
         "comunication ERROR",
         "status-replies"},
        {"20 status replies, the counter",
         {"counter"},
         {times(status, 20) + value_90},
         1,
         "comunication ERROR",
         "status-replies"},
        {"an identification that names no model",
         {"identify"},
         {"@BDC PS\r\nXYZ;\x0C"},
         1,
         "names no model",
         "reply-not-understood"},
        {"garbage",
         {"identify"},
         {"\x01\x02garbage\xff"},
         1,
         "names no model",
         "reply-not-understood"},
        {"a reply cut short",
         {"counter"},
         {"@BDC PS\r\nEE:2C"},
         1,
         "EEPROM reply not understood",
         "reply-not-understood"},
        {"digits that are not hexadecimal",
         {"counter"},
         {"@BDC PS\r\nEE:2CXY;\x0C"},
         1,
         "EEPROM reply not understood",
         "reply-not-understood"},
        {"nothing at all", {"counter"}, {}, 1, "no reply from the printer", "no-reply"},
    };
    for (const auto& c : cases) {
        VirtualPc pc;
        ScriptedChannel channel;
        channel.replies.assign(c.exchanges.begin(), c.exchanges.end());
        ports::ReplyReader replies(channel);
        operations::OperationRequest o;
        o.json = true;
        test::TestHost host;
        host.channel = &replies;
        const std::uint64_t start = pc.now_us();
        const auto [status, out] = test::operate(pc, c.command, o, host);
        EXPECT_EQ(status, c.status) << c.what << ": " << out;
        EXPECT_NE(out.find(c.said), std::string::npos) << c.what << ": " << out;
        const std::string reason =
            c.reason != nullptr ? std::string("\"reason\": \"") + c.reason + "\"" : "\"reason\"";
        EXPECT_EQ(out.find(reason) != std::string::npos, c.reason != nullptr)
            << c.what << ": " << out;
        if (std::string(c.what) == "nothing at all") {
            // Asked again with a doubling pause for about two seconds, then given up.
            EXPECT_GE(pc.now_us() - start, 2'000'000u);
            EXPECT_LT(pc.now_us() - start, 3'000'000u);
            EXPECT_GT(channel.asked, 5);
        }
    }
}

// A port channel with never a reply: when each exchange was asked, each taking `takes_us`.
struct SilentChannel final : ports::ReplyChannel {
    machine::Clock* clock;
    std::uint64_t takes_us = 0;
    std::vector<std::uint64_t> at;
    SilentChannel(machine::Clock* c, std::uint64_t takes = 0) : clock(c), takes_us(takes) {}
    std::string read_reply() override {
        at.push_back(clock->now_us());
        clock->pause_us(takes_us);
        return {};
    }
};

// A channel whose every exchange takes long (the kernel's handshake time-outs on a printer that
// has nothing): the two seconds are the time that passed, not the pauses between exchanges.
TEST(PortPace, ASilentPrinterIsGivenUpAfterTwoSecondsHoweverLongEachExchangeTakes) {
    VirtualPc pc;
    SilentChannel channel{&pc.clock, 300'000};
    ports::ReplyReader replies(channel);
    operations::OperationRequest o;
    test::TestHost host;
    host.channel = &replies;
    const std::uint64_t start = pc.now_us();
    EXPECT_EQ(test::operate(pc, {"identify"}, o, host).status, 1);
    EXPECT_LT(pc.now_us() - start, 3'000'000u);
    EXPECT_LE(channel.at.size(), 8u);
}

}  // namespace

namespace {

// A printer with no reply ready is asked again after 5 ms, the pause doubling to 200 ms.
TEST(PortPace, ThePauseBetweenAsksDoublesUpTo200Ms) {
    VirtualPc pc;
    SilentChannel channel{&pc.clock};
    ports::ReplyReader replies(channel);
    operations::OperationRequest o;
    test::TestHost host;
    host.channel = &replies;
    EXPECT_EQ(test::operate(pc, {"identify"}, o, host).status, 1);
    std::vector<std::uint64_t> pauses_ms;
    for (std::size_t i = 1; i < channel.at.size(); ++i)
        pauses_ms.push_back((channel.at[i] - channel.at[i - 1] + 500) / 1000);
    ASSERT_GE(pauses_ms.size(), 8u);
    EXPECT_EQ(std::vector<std::uint64_t>(pauses_ms.begin(), pauses_ms.begin() + 8),
              (std::vector<std::uint64_t>{5, 10, 20, 40, 80, 160, 200, 200}));
}

}  // namespace

namespace {

// A stop that comes while an operation waits for a silent printer's reply (asked, it had
// nothing) ends it at once with the stop's status, as in any wait between exchanges: not at
// the reply's two-second bound as a failed link. The session's wiring: LPT1 through the stop
// guard, the channel's replies (and its empty exchanges) shown to the guard, the guard checked
// in every pause.
TEST(PortPace, AStopInTheWaitForASilentPrinterEndsAtOnce) {
    session::StopGuard::clear_requests();
    VirtualPc pc;
    session::StopGuard guard(pc.printer);
    machine::Machine machine(pc.clock, pc.keys, &guard);
    machine.set_wait_observer([&](machine::WaitKind) { guard.check(); });
    SilentChannel channel{&pc.clock};
    ports::ReplyReader replies(channel);
    replies.on_reply([&](const std::string& r) {
        guard.reply_read(r);
        if (channel.at.size() == 2) session::StopGuard::request(SIGTERM);
    });
    test::TestHost host;
    host.channel = &replies;
    operations::OperationRequest o;
    o.command = {"identify"};
    const std::uint64_t start = pc.now_us();
    ::testing::internal::CaptureStderr();
    const int status = operations::run_operation(o, host, &machine);
    const std::string err = ::testing::internal::GetCapturedStderr();
    session::StopGuard::clear_requests();
    EXPECT_EQ(status, 128 + SIGTERM) << err;
    EXPECT_LE(channel.at.size(), 3u) << "asked on after the stop";
    EXPECT_LT(pc.now_us() - start, 100'000u) << "the stop waited for the reply's bound";
    EXPECT_NE(err.find("stopped before the printer had answered"), std::string::npos) << err;
}

}  // namespace

namespace {

// The writes a watch would record, with the value read before each.
struct ListRecorder final : session::WriteRecorder {
    std::vector<std::string> rows;
    std::optional<std::string> write(int address, int value, std::optional<int> old) override {
        rows.push_back(io::hex_byte(static_cast<unsigned>(address)) + "=" +
                       io::hex_byte(static_cast<unsigned>(value)) + " old " +
                       (old ? io::hex_byte(static_cast<unsigned>(*old)) : std::string("-")));
        return std::nullopt;
    }
};

// Replies read through the port's own channel pass no register the watch sees: each is shown to
// it as the session wires it, so the record has the value read before each write on ppdev and
// USB as on the virtual printer.
TEST(PortPace, TheWatchSeesEachReplyReadThroughThePortsChannel) {
    VirtualPc pc;
    ListRecorder recorder;
    session::EepromWatch watch(pc.printer, recorder);
    machine::Machine machine(pc.clock, pc.keys, &watch);
    ScriptedChannel channel;
    channel.replies = {"@BDC PS\r\nMFG:RUVIZ;MDL:VUDOVO 710;DES:Revur VUDOVO 710;\x0C",
                       "@BDC PS\r\nEE:2C10;\x0C", "@BDC PS\r\nEE:2D02;\x0C",
                       "@BDC PS\r\nEE:2C00;\x0C", "@BDC PS\r\nEE:2D00;\x0C"};
    ports::ReplyReader replies(channel);
    replies.on_reply([&](const std::string& r) { watch.reply_read(r); });
    test::TestHost host;
    host.channel = &replies;
    operations::OperationRequest o;
    o.command = {"counter"};
    o.clear = o.yes = true;
    ::testing::internal::CaptureStdout();
    const int status = operations::run_operation(o, host, &machine);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(recorder.rows, (std::vector<std::string>{"2C=00 old 10", "2D=00 old 02"}));
}

}  // namespace

namespace {

// The printer behind a tap that counts the program's own nibble negotiations (event 3: nStrobe
// low with HostBusy low and 1284 Active high latches the extensibility request).
class NegotiationCount final : public test::PassThrough {
  public:
    using PassThrough::PassThrough;
    int negotiations = 0;
    void write_register(int o, std::uint8_t v) override {
        if (o == lpt::CONTROL && (v & 0x0F) == lpt::CONTROL_STROBE_LOW) ++negotiations;
        inner_.write_register(o, v);
    }
};

// The virtual printer's replies read as the kernel's nibble mode reads them (past the tap, as a
// port's own channel passes no register the program writes), the exchanges counted.
struct PrinterChannel final : ports::ReplyChannel {
    PrinterChannel(machine::LptDevice& printer, machine::Clock& clock) : host(printer, clock) {}
    int asked = 0;
    std::string read_reply() override {
        ++asked;
        return host.read_reply();
    }
    ports::KernelNibbleHost host;
};

// counter --clear --yes on a printer that is backed up first: the model, the 256 bytes of the
// backup, the counter before and its read backs are every one read where the pace says, through
// the port's own channel or by the program's own handshake, never some of each; the backup holds
// the EEPROM as it was.
TEST(PortPace, EveryReplyTheBackupsTooIsReadWhereThePaceSays) {
    for (const bool through_channel : {true, false}) {
        SCOPED_TRACE(through_channel ? "--pace port" : "--pace program");
        VirtualPc pc;
        const operations::EepromBytes before = pc.printer.eeprom().image();
        NegotiationCount tap(pc.printer);
        machine::Machine machine(pc.clock, pc.keys, &tap);
        PrinterChannel channel(pc.printer, pc.clock);
        ports::ReplyReader replies(channel);
        test::TestHost host;
        host.pc = &pc;
        if (through_channel) host.channel = &replies;
        std::optional<operations::EepromBytes> backed_up;
        host.backup = [&](const operations::EepromBytes& bytes, const std::string&) {
            backed_up = bytes;
            return std::optional<std::string>();
        };
        operations::OperationRequest o;
        o.command = {"counter"};
        o.clear = o.yes = true;
        ::testing::internal::CaptureStdout();
        const int status = operations::run_operation(o, host, &machine);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 0) << out;
        // One identification, 256 backup reads, two counter bytes, two read backs.
        const int replies_read = 1 + 256 + 2 + 2;
        if (through_channel) {
            EXPECT_GE(channel.asked, replies_read);
            EXPECT_EQ(tap.negotiations, 0) << "a reply read with the program's handshake";
        } else {
            EXPECT_EQ(channel.asked, 0) << "a reply read through the port's own channel";
            EXPECT_GE(tap.negotiations, replies_read);
        }
        ASSERT_TRUE(backed_up) << "no backup before the write";
        EXPECT_EQ(*backed_up, before);
    }
}

}  // namespace
