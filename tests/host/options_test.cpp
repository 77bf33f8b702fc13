// SPDX-License-Identifier: MIT
// The command line as parsed: values, refusals, empty values and short flags.
#include "host/options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/command_line.h"

namespace {

TEST(Options, ParseAndRefuse) {
    const char* good[] = {"vudovo-service", "--eeprom", "e.bin",  "--pages",      "p",
                          "--trace",        "t",        "--port", "/dev/parport0"};
    std::string error;
    auto o = host::parse_options(9, const_cast<char**>(good), error);
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(o->eeprom, "e.bin");
    EXPECT_EQ(o->pages, "p");
    EXPECT_EQ(o->trace, "t");
    EXPECT_EQ(o->port, "/dev/parport0");
    const char* bad[] = {"vudovo-service", "--colour"};
    EXPECT_FALSE(host::parse_options(2, const_cast<char**>(bad), error).has_value());
    EXPECT_NE(error.find("--colour"), std::string::npos);
    const char* stray[] = {"vudovo-service", "extra"};
    EXPECT_FALSE(host::parse_options(2, const_cast<char**>(stray), error).has_value());
}

TEST(Options, EmptyValuesAndShortFlags) {
    for (const char* arg : {"--port=", "--eeprom=", "--pages=", "--trace="}) {
        const char* argv[] = {"vudovo-service", arg};
        std::string error;
        EXPECT_FALSE(host::parse_options(2, const_cast<char**>(argv), error)) << arg;
        EXPECT_NE(error.find("empty value for " + std::string(arg, std::strlen(arg) - 1)),
                  std::string::npos)
            << error;
    }
    const char* separate[] = {"vudovo-service", "--eeprom", ""};
    std::string error;
    EXPECT_FALSE(host::parse_options(3, const_cast<char**>(separate), error));
    EXPECT_EQ(error, "empty value for --eeprom");
    const char* shorts[] = {"vudovo-service", "-h", "-V"};
    auto o = host::parse_options(3, const_cast<char**>(shorts), error);
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->help);
    EXPECT_TRUE(o->version);
}

}  // namespace

namespace {

// Each option alone, as the command line gives it: the screens take none of the operations'
// options, --list-ports none of the operations' or a session's; nothing at all is refused by
// neither.
TEST(Options, TheScreensAndListPortsRefuseWhatTheyDoNotTake) {
    struct Case {
        std::vector<const char*> args;
        bool screens_refuse;
    };
    const Case cases[] = {
        {{}, false},
        {{"--json"}, true},
        {{"--yes"}, true},
        {{"--clear"}, true},
        {{"-o", "out.bin"}, true},
        {{"--only", "30-34"}, true},
        {{"--wait", "3"}, true},
        {{"--pace", "program"}, true},
        {{"--session", "s"}, true},
        {{"--eeprom", "e.bin"}, false},
        {{"--pages", "p"}, false},
        {{"--trace", "t"}, false},
        {{"--port", "/dev/parport0"}, false},
        {{"--force"}, false},
        {{"--no-backup"}, false},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv = {"vudovo-service"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string error;
        const auto o = host::parse_options(static_cast<int>(argv.size()),
                                           const_cast<char**>(argv.data()), error);
        ASSERT_TRUE(o) << error;
        const std::string screens = host::screen_option_refusal(*o);
        const std::string list = host::list_ports_refusal(*o);
        if (c.args.empty()) {
            EXPECT_EQ(screens, "");
            EXPECT_EQ(list, "");
            continue;
        }
        const std::string name = c.args[0];
        EXPECT_EQ(screens.empty(), !c.screens_refuse) << name << ": " << screens;
        if (c.screens_refuse) {
            EXPECT_EQ(screens.rfind(name + " is an option of", 0), 0u) << screens;
        }
        EXPECT_EQ(list, name + " is not an option of --list-ports");
    }
    host::Options o;
    o.command = {"identify"};
    EXPECT_EQ(host::list_ports_refusal(o), "--list-ports takes no operation: identify");
}

}  // namespace
