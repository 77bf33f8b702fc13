// SPDX-License-Identifier: MIT
// The operations' decisions as tables: what was read in, what to write or report out, no printer.
#include "operations/plans.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>

namespace operations {
// A row as a failing case shows it.
void PrintTo(const Row& r, std::ostream* os) {
    *os << hex2(r.address) << ": " << hex2(r.old_value) << " -> " << hex2(r.new_value);
}
}  // namespace operations

namespace {

using operations::EepromBytes;
using operations::Row;

// An image of `fill` with some bytes changed.
EepromBytes image(std::map<int, int> at, int fill = 0x11) {
    EepromBytes b{};
    b.fill(static_cast<std::uint8_t>(fill));
    // Addresses and values are given as int so the tables can use plain hex literals; both are
    // narrowed here. An address not in the map keeps `fill`, which is why 11 turns up as the old
    // or new value in rows below.
    for (auto [a, v] : at) b[static_cast<std::size_t>(a)] = static_cast<std::uint8_t>(v);
    return b;
}

// The fourth member stays empty, so an expected row states just the address and the two values.
Row row(int a, int old_value, int new_value) {
    return {a, old_value, new_value, std::nullopt};
}

TEST(Plans, TheCounterIsClearedByTheScreensTwoWrites) {
    // 400 is 0x190: the low byte 90 is expected at 2C and the high byte 01 at 2D, each going to 0.
    EXPECT_EQ(operations::counter_clear_plan(400),
              (std::vector<Row>{row(0x2C, 0x90, 0), row(0x2D, 0x01, 0)}));
    EXPECT_EQ(operations::counter_clear_plan(0),
              (std::vector<Row>{row(0x2C, 0, 0), row(0x2D, 0, 0)}))
        << "written all the same: the screen does not read first";
}

// Old comes from the first image and new from the second: with 01 at address 00 in `a` and the
// fill 11 in `b`, the row reads 01 -> 11. The cases at 00 and FF catch a loop that stops short at
// either end.
TEST(Plans, DifferencesAreEveryAddressThatDiffersOldFromTheFirst) {
    struct Case {
        const char* what;
        EepromBytes a, b;
        std::vector<Row> rows;
    } cases[] = {
        {"the same", image({}), image({}), {}},
        {"both ends",
         image({{0x00, 0x01}, {0xFF, 0x02}}),
         image({}),
         {row(0x00, 0x01, 0x11), row(0xFF, 0x02, 0x11)}},
        {"one in the middle", image({}), image({{0x2C, 0x90}}), {row(0x2C, 0x11, 0x90)}},
    };
    for (const auto& c : cases) EXPECT_EQ(operations::differences(c.a, c.b), c.rows) << c.what;
}

TEST(Plans, ARestoreWritesOnlyTheListedAddressesThatDiffer) {
    const EepromBytes wanted = image({{0x2C, 0x90}, {0x2D, 0x01}, {0xF0, 0x58}});
    // 2D is left at the fill 11 here, so it differs from the wanted 01 without being named; F0 is
    // equal in both images and must yield no row even when asked for.
    const EepromBytes present = image({{0x2C, 0x00}, {0xF0, 0x58}});
    std::vector<int> all;
    for (int a = 0; a < 256; ++a) all.push_back(a);
    struct Case {
        const char* what;
        std::vector<int> addresses;
        std::vector<Row> rows;
    } cases[] = {
        {"all", all, {row(0x2C, 0x00, 0x90), row(0x2D, 0x11, 0x01)}},
        {"--only 2C", {0x2C}, {row(0x2C, 0x00, 0x90)}},
        {"--only F0, the same", {0xF0}, {}},
        {"--only 00-10, nothing differs", {0x00, 0x01, 0x10}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(operations::restore_plan(wanted, present, c.addresses), c.rows) << c.what;
}

// Addresses where the printer differs from the backup fall into two groups: those the session
// wrote become `writes`, the others become `outside`. Any row in `outside` refuses the undo unless
// `force` is set, and `force` changes the refusal alone: the F0 row is still reported and still
// not written.
TEST(Plans, AnUndoWritesTheSessionsAddressesAndIsRefusedOnDifferencesOutsideThem) {
    const EepromBytes backup = image({{0x2C, 0x90}, {0x2D, 0x01}});
    struct Case {
        const char* what;
        std::vector<int> session;
        EepromBytes present;
        bool force;
        std::vector<Row> writes, outside;
        bool refused;
    } cases[] = {
        {"the session's two writes",
         {0x2C, 0x2D},
         image({{0x2C, 0}, {0x2D, 0}}),
         false,
         {row(0x2C, 0, 0x90), row(0x2D, 0, 0x01)},
         {},
         false},
        {"one already back",
         {0x2C, 0x2D},
         image({{0x2C, 0x90}, {0x2D, 0}}),
         false,
         {row(0x2D, 0, 0x01)},
         {},
         false},
        {"nothing to undo", {0x2C, 0x2D}, backup, false, {}, {}, false},
        {"another printer: its serial differs",
         {0x2C},
         image({{0x2C, 0}, {0x2D, 0x01}, {0xF0, 0x33}}),
         false,
         {row(0x2C, 0, 0x90)},
         {row(0xF0, 0x33, 0x11)},
         true},
        {"forced: the session's addresses only",
         {0x2C},
         image({{0x2C, 0}, {0x2D, 0x01}, {0xF0, 0x33}}),
         true,
         {row(0x2C, 0, 0x90)},
         {row(0xF0, 0x33, 0x11)},
         false},
        {"a write outside the session is outside",
         {0x2C},
         image({{0x2C, 0x90}, {0x2D, 0}}),
         false,
         {},
         {row(0x2D, 0, 0x01)},
         true},
    };
    for (const auto& c : cases) {
        const auto plan = operations::undo_plan(c.session, backup, c.present, c.force);
        EXPECT_EQ(plan.writes, c.writes) << c.what;
        EXPECT_EQ(plan.outside, c.outside) << c.what;
        // Checked apart from the rows, because a refused plan still carries its writes, as the
        // case with the other serial shows.
        EXPECT_EQ(plan.refused, c.refused) << c.what;
    }
}

}  // namespace
