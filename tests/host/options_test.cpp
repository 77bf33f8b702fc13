// SPDX-License-Identifier: MIT
// The command line as parsed: values, refusals, empty values and short flags.
#include "host/options.h"

#include <gtest/gtest.h>

#include <cstring>

#include "host/command_line.h"

namespace {

// The long options with each value in the word after its option, then two command lines that are
// refused. The counts passed to parse_options are written by hand and must match the arrays: nine
// words in the first, and no null pointer ends it.
TEST(Options, ParseAndRefuse) {
    const char* good[] = {"vudovo-service", "--eeprom", "e.bin",  "--pages",      "p",
                          "--trace",        "t",        "--port", "/dev/parport0"};
    std::string error;
    // parse_options takes char** as main does, so the cast drops const from an array of string
    // literals; writing to their characters would be undefined behaviour.
    auto o = host::parse_options(9, const_cast<char**>(good), error);
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(o->eeprom, "e.bin");
    EXPECT_EQ(o->pages, "p");
    EXPECT_EQ(o->trace, "t");
    EXPECT_EQ(o->port, "/dev/parport0");
    const char* bad[] = {"vudovo-service", "--colour"};
    EXPECT_FALSE(host::parse_options(2, const_cast<char**>(bad), error).has_value());
    // The message has to name the word that was refused, so the user can tell which one it was.
    EXPECT_NE(error.find("--colour"), std::string::npos);
    const char* stray[] = {"vudovo-service", "extra"};
    EXPECT_FALSE(host::parse_options(2, const_cast<char**>(stray), error).has_value());
}

TEST(Options, EmptyValuesAndShortFlags) {
    for (const char* arg : {"--port=", "--eeprom=", "--pages=", "--trace="}) {
        const char* argv[] = {"vudovo-service", arg};
        std::string error;
        EXPECT_FALSE(host::parse_options(2, const_cast<char**>(argv), error)) << arg;
        // The name without its last character: "--port=" is seven characters long, six are kept,
        // and the text sought is "empty value for --port".
        EXPECT_NE(error.find("empty value for " + std::string(arg, std::strlen(arg) - 1)),
                  std::string::npos)
            << error;
    }
    // The empty value as a word of its own gets the same message, here compared whole.
    const char* separate[] = {"vudovo-service", "--eeprom", ""};
    std::string error;
    EXPECT_FALSE(host::parse_options(3, const_cast<char**>(separate), error));
    EXPECT_EQ(error, "empty value for --eeprom");
    const char* shorts[] = {"vudovo-service", "-h", "-V"};
    // error still holds the refusal from above, so success is judged by the returned value and not
    // by the text.
    auto o = host::parse_options(3, const_cast<char**>(shorts), error);
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->help);
    EXPECT_TRUE(o->version);
}

}  // namespace

namespace {

// Each option alone: the screens take none of the operations' options, --list-ports none of the
// operations' or a session's; nothing at all is refused by neither.
TEST(Options, TheScreensAndListPortsRefuseWhatTheyDoNotTake) {
    struct Case {
        const char* option;
        // A plain function pointer is enough, since none of the lambdas in the table captures
        // anything.
        void (*set)(host::Options&);
        // What screen_option_refusal is expected to do; list_ports_refusal has to refuse every
        // named option here, so it needs no column.
        bool screens_refuse;
    };
    const Case cases[] = {
        {nullptr, [](host::Options&) {}, false},
        {"--json", [](host::Options& o) { o.json = true; }, true},
        {"--yes", [](host::Options& o) { o.yes = true; }, true},
        {"--clear", [](host::Options& o) { o.clear = true; }, true},
        {"-o", [](host::Options& o) { o.output = "out.bin"; }, true},
        {"--only", [](host::Options& o) { o.only = "30-34"; }, true},
        {"--wait", [](host::Options& o) { o.wait_given = true; }, true},
        {"--pace", [](host::Options& o) { o.pace_given = true; }, true},
        {"--session", [](host::Options& o) { o.session = "s"; }, true},
        {"--eeprom", [](host::Options& o) { o.eeprom = "e.bin"; }, false},
        {"--pages", [](host::Options& o) { o.pages = "p"; }, false},
        {"--trace", [](host::Options& o) { o.trace = "t"; }, false},
        {"--port", [](host::Options& o) { o.port = "/dev/parport0"; }, false},
        {"--force", [](host::Options& o) { o.force = true; }, false},
        {"--no-backup", [](host::Options& o) { o.no_backup = true; }, false},
    };
    for (const Case& c : cases) {
        // Fresh options for each case, so that a refusal can only come from the one field just
        // set.
        host::Options o;
        c.set(o);
        const std::string screens = host::screen_option_refusal(o);
        const std::string list = host::list_ports_refusal(o);
        // A std::string must not be built from a null pointer, so the case without an option gets
        // a name of its own.
        const std::string name = c.option ? c.option : "nothing";
        if (c.option == nullptr) {
            EXPECT_EQ(screens, "");
            EXPECT_EQ(list, "");
            continue;
        }
        EXPECT_EQ(screens.empty(), !c.screens_refuse) << name << ": " << screens;
        if (c.screens_refuse) {
            // rfind limited to position 0 asks whether the message starts with the option's name,
            // as in "--json is an option of".
            EXPECT_EQ(screens.rfind(name + " is an option of", 0), 0u) << screens;
        }
        EXPECT_EQ(list, name + " is not an option of --list-ports");
    }
    host::Options o;
    // An operation's word is refused even with no option set, and the message repeats it.
    o.command = {"identify"};
    EXPECT_EQ(host::list_ports_refusal(o), "--list-ports takes no operation: identify");
}

}  // namespace
