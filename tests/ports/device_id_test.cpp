// What a real port tells of its printer: the IEEE 1284 device ID the kernel probed, and the
// replies read off the port's register traffic.
#include "ports/device_id.h"

#include <gtest/gtest.h>

#include "link/lpt_registers.h"
#include "link/reply.h"
#include "machine/machine.h"
#include "ports/nibble_sniffer.h"
#include "printer/virtual_printer.h"
#include "virtual_pc.h"

namespace {

TEST(DeviceId, TheKernelsProbeNamesThePrinter) {
    struct Case {
        std::string text;
        std::string said;  // empty: nothing known
        bool this_printer;
    } cases[] = {
        {"CLASS:PRINTER;\nMODEL:VUDOVO 710;\nMANUFACTURER:RUVIZ;\nDESCRIPTION:x;\n",
         "RUVIZ VUDOVO 710", true},
        {"MFG:RUVIZ;CMD:BDC;MDL:VUDOVO 710;CLS:PRINTER;", "RUVIZ VUDOVO 710", true},
        {"CLASS:PRINTER;\nMODEL:Stylus 400;\nMANUFACTURER:Other;\n", "Other Stylus 400", false},
        {"CLASS:PRINTER;\nMODEL:Unknown model;\nMANUFACTURER:Unknown vendor;\n", "", false},
        {"", "", false},
        {"garbage without fields", "", false},
    };
    for (const auto& c : cases) {
        const host::DeviceId id = host::parse_device_id(c.text);
        EXPECT_EQ(id.known() ? id.text() : "", c.said) << c.text;
        EXPECT_EQ(host::is_this_printer(id), c.this_printer) << c.text;
    }
    EXPECT_EQ(host::autoprobe_path("/dev/parport0"), "/proc/sys/dev/parport/parport0/autoprobe");
    EXPECT_EQ(host::autoprobe_path("/tmp/x/parport0"), "");
    EXPECT_EQ(host::autoprobe_path("/dev/../etc/passwd"), "");
}

TEST(NibbleSniffer, ReadsTheRepliesOfAnExchangeFromItsRegisterTraffic) {
    // Run a real exchange on the virtual PC and replay its register traffic to the sniffer.
    struct Tap final : machine::LptDevice {
        printer::VirtualPrinter& inner;
        host::NibbleSniffer sniffer;
        std::vector<std::string> replies;
        explicit Tap(printer::VirtualPrinter& p) : inner(p) {}
        std::uint16_t base() const override { return inner.base(); }
        std::uint8_t bios_print(std::uint8_t b, machine::ForwardPath path) override {
            return inner.bios_print(b, path);
        }
        std::uint8_t bios_status() override { return inner.bios_status(); }
        std::uint8_t read_register(int o) override {
            std::uint8_t v = inner.read_register(o);
            if (o == lpt::STATUS) sniffer.status_read(v);
            return v;
        }
        void write_register(int o, std::uint8_t v) override {
            inner.write_register(o, v);
            std::string r;
            if (o == lpt::CONTROL && sniffer.control_written(v, r)) replies.push_back(r);
        }
    };
    machine::VirtualClock clock;
    machine::ScriptedKeys keys(clock);
    printer::Trace trace;
    printer::VirtualPrinter printer(clock, trace);
    printer.queue_status_replies_before_next_answer(1);
    Tap tap(printer);
    machine::Machine pc(clock, keys, &tap);
    vudovo::lpt_base = pc.bios_lpt1_base();
    std::string name;
    name = vudovo::query_model_name();
    ASSERT_EQ(tap.replies.size(), 2u);
    EXPECT_EQ(tap.replies[0].substr(0, 7), "@BDC ST");
    EXPECT_EQ(tap.replies[1], printer::identification_reply_text() + "\x0C");
    EXPECT_EQ(name, "Revur VUDOVO 710");
}
}  // namespace
