// SPDX-License-Identifier: MIT
// The command line as parsed: values, refusals, empty values and short flags.
#include "host/options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/command_line.h"

namespace {

// Checks how command lines become options and how unusable ones are refused, without opening a
// port or starting a session. Most tests build an argument array, parse it, and look at either the
// options returned or the error text left behind. The later tests go one step further and hand the
// parsed options, or bare option sets, to the refusal checks that decide whether the screens, the
// port listing or a named operation accept them. One test changes the process environment and
// clears it again at its end.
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

// An empty value is refused in both spellings, joined by an equals sign or given as a separate
// argument, and the error names the option either way.
TEST(Options, EmptyValuesAndShortFlags) {
    for (const char* arg : {"--port=", "--eeprom=", "--pages=", "--trace="}) {
        const char* argv[] = {"vudovo-service", arg};
        std::string error;
        EXPECT_FALSE(host::parse_options(2, const_cast<char**>(argv), error)) << arg;
        // The length less one drops the trailing equals sign: "--port=" has 7 characters, so the
        // error must hold "empty value for --port".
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
    // The first of args is also the name that the refusals must begin with, so an option that
    // needs a value has it as the second entry. "-o" is thus expected back in its short form.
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
        {{"--no-backup"}, true},  // the virtual printer is never backed up
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv = {"vudovo-service"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string error;
        const auto o = host::parse_options(static_cast<int>(argv.size()),
                                           const_cast<char**>(argv.data()), error);
        // Every row must parse, even those refused below: the parser accepts the option, and only
        // the later checks know which mode it is used in.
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
            // An option the screens take only with --port says so; the others belong elsewhere.
            const std::string says =
                name == "--no-backup" ? " goes with --port: " : " is an option of";
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test; the rest of the message is left free.
            EXPECT_EQ(screens.rfind(name + says, 0), 0u) << screens;
        }
        // Compared whole and for every option in the table, including those the screens accept,
        // such as --eeprom and --force.
        EXPECT_EQ(list, name + " is not an option of --list-ports");
    }
    // Built by hand with no option set, so that the operation's word is the only thing left to
    // refuse.
    host::Options o;
    o.command = {"identify"};
    EXPECT_EQ(host::list_ports_refusal(o), "--list-ports takes no operation: identify");
}

}  // namespace

namespace {

// The parser decides --json, abbreviated or meant with a value, and says what it refused in
// glibc's words; options may follow the operation's words whatever POSIXLY_CORRECT says.
TEST(Options, JsonIsTheParsersWordAndRefusalsAreGlibcs) {
    // The error is a part of the expected message. An empty one is found in any text, so rows that
    // parse make no claim about the error. The json field is expected even where parsing fails:
    // "--json=yes" is refused but still counts as a request for JSON, while "--json" after "--" is
    // an operation's word and does not.
    struct Case {
        std::vector<const char*> args;
        bool parsed, json;
        const char* error;
    } cases[] = {
        {{"--json", "identify"}, true, true, ""},
        {{"--js", "identify"}, true, true, ""},
        {{"identify", "--json"}, true, true, ""},
        {{"--json=yes", "identify"}, false, true, "option '--json' doesn't allow an argument"},
        {{"--jso=1"}, false, true, "option '--json' doesn't allow an argument"},
        {{"--json", "--p", "identify"},
         false,
         true,
         "option '--p' is ambiguous; possibilities: '--pages' '--port' '--pace' '--printer'"},
        {{"--p", "identify"}, false, false, "is ambiguous"},
        {{"--colour"}, false, false, "unrecognized option '--colour'"},
        {{"--\x1b[31mred"}, false, false, "unrecognized option '--\\x1B[31mred'"},
        {{"--pace", "\x1b[2J"}, false, false, "--pace takes port or program: \\x1B[2J"},
        {{"--wait", "\x1b"}, false, false, "--wait takes whole seconds (0 to 99999): \\x1B"},
        {{"--port"}, false, false, "option '--port' requires an argument"},
        {{"--", "--json"}, false, false, "unknown operation '--json'"},
    };
    // With POSIXLY_CORRECT set, glibc's getopt by default stops at the first word that is not an
    // option, which would leave --json unread in "identify --json". The whole table therefore runs
    // once without the variable and once with it, expecting the same results.
    for (const bool posix : {false, true}) {
        if (posix)
            ::setenv("POSIXLY_CORRECT", "1", 1);
        else
            ::unsetenv("POSIXLY_CORRECT");
        for (const Case& c : cases) {
            std::vector<const char*> argv = {"vudovo-service"};
            argv.insert(argv.end(), c.args.begin(), c.args.end());
            std::string error;
            bool json = false;
            const auto o = host::parse_options(static_cast<int>(argv.size()),
                                               const_cast<char**>(argv.data()), error, &json);
            const std::string line = std::string(c.args[0]) + (posix ? " (POSIXLY_CORRECT)" : "");
            EXPECT_EQ(o.has_value(), c.parsed) << line << ": " << error;
            // A failed parse returns no options to ask, so the flag is then taken from the
            // separate output argument. A successful one is judged by the options themselves.
            EXPECT_EQ(o ? o->json : json, c.json) << line;
            EXPECT_NE(error.find(c.error), std::string::npos) << line << ": " << error;
        }
        // The documented forms with options after the operation.
        const char* dump[] = {"vudovo-service", "eeprom", "dump", "-o", "f.bin", "--json"};
        std::string error;
        // Here both -o with its value and --json follow two operation words; the value must go to
        // output and not be taken as a third word of the command.
        const auto o = host::parse_options(6, const_cast<char**>(dump), error);
        ASSERT_TRUE(o) << error;
        EXPECT_EQ(o->command, (std::vector<std::string>{"eeprom", "dump"}));
        EXPECT_EQ(o->output, "f.bin");
    }
    ::unsetenv("POSIXLY_CORRECT");
}

}  // namespace

namespace {

// Options that would change nothing are refused: no operation prints a page, and the virtual
// printer is never backed up.
TEST(Options, WhatChangesNothingIsRefused) {
    using operations::bit;
    using operations::Option;
    // The result is dereferenced unchecked, so the name must be one that the operation table
    // knows.
    const auto& counter = *operations::find_operation({"counter"});
    const std::vector<std::string> words = {"counter"};
    // Given along with --no-backup in both calls for counter below, so that the port option is the
    // only difference between the refused set and the accepted one.
    const operations::OptionSet clear = bit(Option::Clear) | bit(Option::Yes);
    for (const auto* name : {"identify", "counter", "records", "report"}) {
        const auto& op = *operations::find_operation({name});
        const auto e = operations::operation_refusal(op, {name}, bit(Option::Pages));
        ASSERT_TRUE(e) << name;
        EXPECT_NE(e->find("--pages is not an option of"), std::string::npos) << *e;
    }
    const auto virtual_printer =
        operations::operation_refusal(counter, words, clear | bit(Option::NoBackup));
    ASSERT_TRUE(virtual_printer);
    EXPECT_NE(virtual_printer->find("--no-backup goes with --port"), std::string::npos);
    EXPECT_FALSE(operations::operation_refusal(counter, words,
                                               clear | bit(Option::NoBackup) | bit(Option::Port)));
    // The screens follow the same pairing: --no-backup alone is refused and passes once --port is
    // there. --pages, which the operations above refuse, is accepted here.
    EXPECT_TRUE(operations::screens_refusal(bit(Option::NoBackup)));
    EXPECT_FALSE(operations::screens_refusal(bit(Option::NoBackup) | bit(Option::Port)));
    EXPECT_FALSE(operations::screens_refusal(bit(Option::Pages)));
}

}  // namespace
