// SPDX-License-Identifier: MIT
// What the screens' host says on the status line, fitted to the terminal's width.
#include "host/screens.h"

#include <gtest/gtest.h>

#include "terminal/status_line.h"

namespace {

// A stop that waits for a safe point is said whole where it fits, and shorter by meaning where it
// does not: never cut, and the way to stop at once kept down to the narrowest line.
TEST(ScreensNotice, AStopThatWaitsIsSaidByMeaningAtEveryWidth) {
    const io::Notice n = host::stopping_notice("a record of EEPROM writes (5 written so far)");
    struct Case {
        int width;
        const wchar_t* shown;
    } cases[] = {
        {132,
         L"Stopping once a record of EEPROM writes (5 written so far) is complete (again to stop "
         L"at once)"},
        {80, L"Stopping once a record of EEPROM writes is complete (again to stop at once)"},
        {60, L"Stopping at a safe point (again to stop at once)"},
        {40, L"Stopping (again to stop at once)"},
        {30, L"Stopping (again: at once)"},
    };
    for (const Case& c : cases) EXPECT_EQ(terminal::fit_notice(n, c.width - 1), c.shown) << c.width;
}

}  // namespace
