// Paths as the user reads them.
#include "session/state_files.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(StateFiles, TheHomeDirectoryIsATilde) {
    ::setenv("HOME", "/home/tech", 1);
    EXPECT_EQ(session::with_home_as_tilde("/home/tech/.local/state/v/eeprom.bin"),
              "~/.local/state/v/eeprom.bin");
    // Sharing leading characters with HOME is not enough: "technician" begins with "tech" but is
    // another directory, so its path stays whole.
    EXPECT_EQ(session::with_home_as_tilde("/home/technician/x"), "/home/technician/x");
    // Home itself, with no slash after it, still shortens.
    EXPECT_EQ(session::with_home_as_tilde("/home/tech"), "~");
}

}  // namespace
