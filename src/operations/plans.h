// The operations' decisions, as pure functions from what was read to what to write or report:
// no printer, no files, no output. The operations act on them and say them.
#pragma once

#include <vector>

#include "operations/dump_file.h"
#include "operations/eeprom_io.h"

namespace operations {

// The two writes that clear the waste ink pad counter, as the screen makes them, from the
// counter read before.
std::vector<Row> counter_clear_plan(unsigned long before);

// The addresses at which two images differ: old from the first, new from the second.
std::vector<Row> differences(const EepromBytes& old_bytes, const EepromBytes& new_bytes);

// A restore of `wanted` at `addresses` (ascending) onto a printer that holds `present` there:
// a write for each address that differs, old what the printer holds.
std::vector<Row> restore_plan(const EepromBytes& wanted, const EepromBytes& present,
                              const std::vector<int>& addresses);

// An undo of a session that wrote `session_addresses` (ascending), from the backup it made, on a
// printer that holds `present`. Old is always what the printer holds now, new the backup's byte.
struct UndoPlan {
    std::vector<Row> writes;   // the session's addresses where the printer differs from the backup
    std::vector<Row> outside;  // other addresses where it differs: another printer, or changed
    bool refused = false;      // outside differences and no --force: nothing is written
};
UndoPlan undo_plan(const std::vector<int>& session_addresses, const EepromBytes& backup,
                   const EepromBytes& present, bool force);

}  // namespace operations
