// SPDX-License-Identifier: MIT
// The command line as parsed: values, refusals, empty values and short flags.
#include "host/options.h"

#include <gtest/gtest.h>

#include <cstring>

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
