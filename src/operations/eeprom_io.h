// SPDX-License-Identifier: MIT
// What the operations share: the printer's replies read through the port's channel by the
// program's rules, EEPROM reads and verified writes with the program's frames, the printer
// identified before a write, and the rows (address, old, new, read back) they print and report.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "operations/dump_file.h"
#include "operations/operations.h"
#include "operations/progress.h"
#include "operations/run.h"

namespace operations {

// A byte as two hexadecimal digits.
std::string hex2(int v);
// The name of an address in every output: the map's name, or "-" where it has none.
std::string address_name(int address);

// One EEPROM byte read with the program's request and the reply through the host's replies (null:
// the program's own handshake).
int read_byte(Run& run, int address);
// The waste ink pad counter's two bytes, as the protect counter screen reads them.
unsigned long read_counter(Run& run);
// The printer's model name (told to the host, for the journal).
std::string ask_model(Run& run);
// The refusal of a printer that names another model.
std::string refused_model(const std::string& model);
// The model the port's device ID names where it is not this printer, or nothing (this printer,
// or a port that gave no device ID): its EEPROM map is not this program's.
std::optional<std::string> port_names_another_model(Run& run);

// A write that the printer's store did not keep (said on stderr when it happened): no result
// may say it took.
bool lost_writes(Run& run);
extern const char* const LOST_WRITES;

// One address of a plan: what the printer holds, what is to be written, and what a write read
// back (nothing until it is written).
struct Row {
    int address, old_value, new_value;
    std::optional<int> read_back;
    bool operator==(const Row&) const = default;
};

// The rows' writes in ascending order, each read back before the next, `progress` at its
// write and verify phases: a write that does not take stops there (returns false). What the
// printer took is counted by the host (run.writes()).
bool write_verified(Run& run, std::vector<Row>& rows, Progress& progress, std::size_t write_phase);
// The phases of a verified write: the identification, `reads` addresses read, and `writes`
// written and read back.
std::vector<Progress::Phase> write_phases(int reads, int writes);
// Why a backup that could not be made stopped the operation.
std::string backup_refusal(const std::string& error);
// Before a write, the printer is identified (the first phase of `progress`): whether it is this
// model, its name in `model`.
bool identified_as_this_printer(Run& run, Progress& progress, std::string& model);
// What a stop after `written` of `planned` writes says.
std::string writes_stopped(int written, std::size_t planned);
// What an operation that ended early had written: "nothing was written", or as writes_stopped.
std::string written_text(int written, std::size_t planned);
// After a writing operation's work on the printer, what ends it before its result: a stop or a
// failure (said with what was written, its document with `written` and the addresses the
// printer took of `rows`), another model, a backup that could not be made, writes the printer's
// store did not keep. The status it ended with, or nothing where it goes on.
std::optional<int> ended_before_result(Run& run, int status, const std::vector<Row>& rows,
                                       bool this_model, const std::string& model,
                                       const std::optional<std::string>& backup_error);
// What an operation that ended early had written, in its document: `written`, and the first
// `taken` of `rows` (the writes go in their order) as its addresses.
void say_written(Run& run, const std::vector<Row>& rows, int taken);

// All 256 bytes read for the backup before a write, `progress` at its phase `phase`.
void read_all(Run& run, EepromBytes& bytes, Progress& progress, std::size_t phase);
// The backup before the first write, where the request asks for one: its error text, or nothing.
std::optional<std::string> back_up(Run& run, const EepromBytes& bytes, const std::string& model);

nlohmann::json change_json(int address, int old_value, int new_value);
nlohmann::json rows_json(const std::vector<Row>& rows);
// The rows as a table on standard output; `written`: with the read-back column.
void print_rows(const std::vector<Row>& rows, bool written);

}  // namespace operations
