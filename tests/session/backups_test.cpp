// The backups of a real printer's EEPROM: their names and where they are kept.
#include "session/backups.h"

#include <gtest/gtest.h>

namespace {

TEST(Backups, ANameIsTheTimeAndTheModelInLettersDigitsAndDashes) {
    struct Case {
        const char* model;
        int attempt;
        const char* name;
    } cases[] = {
        {"RUVIZ VUDOVO 710", 0, "20261224T101500Z-RUVIZ_VUDOVO_710.bin"},
        {"RUVIZ VUDOVO 710", 1, "20261224T101500Z-RUVIZ_VUDOVO_710-2.bin"},
        {"", 0, "20261224T101500Z-unknown.bin"},
        {"../../etc/x\x1b[2J", 0, "20261224T101500Z-______etc_x__2J.bin"},
        {"ZA-200/\xc3\xa9", 0, "20261224T101500Z-ZA-200___.bin"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(session::backup_file_name("20261224T101500Z", c.model, c.attempt), c.name)
            << c.model;
}

}  // namespace
