// SPDX-License-Identifier: MIT
// What an operation takes and what is refused before the first byte goes to the printer.
#include <unistd.h>

#include "io/shown_text.h"
#include "operations/address_list.h"
#include "operations/dump_file.h"
#include "operations/run.h"
#include "records/database.h"
#include "records/journal_text.h"

namespace operations {

OptionSet given_options(const OperationRequest& o) {
    OptionSet given = o.given;
    if (o.json) given |= bit(Option::Json);
    if (o.yes) given |= bit(Option::Yes);
    if (o.clear) given |= bit(Option::Clear);
    if (!o.output.empty()) given |= bit(Option::Output);
    if (!o.only.empty()) given |= bit(Option::Only);
    if (!o.session.empty()) given |= bit(Option::Session);
    if (o.force) given |= bit(Option::Force);
    if (!o.printer.empty()) given |= bit(Option::Printer);
    if (!o.since.empty()) given |= bit(Option::Since);
    return given;
}

bool valid_since(const std::string& s) {
    // A real day or moment in UTC, as the record keeps its times (2027-02-30 is none).
    return records::valid_time(s, true);
}

bool writes_eeprom(const OperationRequest& o) {
    const OperationSpec* op = find_operation(o.command);
    return op != nullptr && writes(*op, given_options(o));
}

std::string operation_name(const std::vector<std::string>& command) {
    const OperationSpec* op = find_operation(command);
    return op != nullptr ? op->name : std::string();
}

std::optional<std::string> check_request(const OperationRequest& o, io::Reason* reason) {
    io::Reason unused = io::Reason::None;
    io::Reason& why = reason != nullptr ? *reason : unused;
    why = io::Reason::Usage;
    const OperationSpec* op = find_operation(o.command);
    if (op == nullptr) {
        if (!o.command.empty() && o.command[0] == "eeprom")
            return std::string(
                "eeprom takes dump, diff or restore: see vudovo-service help eeprom");
        return "unknown operation: see vudovo-service --help";
    }
    const std::string name = op->name;
    const std::size_t words = o.command.size();
    const std::size_t name_words = name.find(' ') == std::string::npos ? 1 : 2;
    const std::size_t files = words - name_words;
    if (files < static_cast<std::size_t>(op->min_files) ||
        files > static_cast<std::size_t>(op->max_files)) {
        if (op->files_usage == nullptr)
            return name + " takes no further words: " + o.command.back();
        std::string usage = op->synopsis;
        usage = usage.substr(0, usage.find(" [--json]"));
        return name + " " + usage + ": " + op->files_usage;
    }
    if (auto refusal = operation_refusal(*op, o.command, given_options(o))) return refusal;
    if (op->id == OperationId::Counter && o.yes && !o.clear)
        return std::string("counter --yes goes with --clear");
    if (op->id == OperationId::Counter && o.clear && !o.yes)
        return std::string("counter --clear writes the EEPROM: add --yes to do it");
    if (!o.only.empty()) {
        std::string error;
        if (!parse_address_list(o.only, error)) return error;
    }
    if (o.output == "-") {
        if (::isatty(STDOUT_FILENO))
            return std::string(
                "-o - writes the 256 bytes to standard output, which is a "
                "terminal: redirect it (>FILE) or give a file");
        if (o.json) return std::string("-o - and --json both want standard output");
    } else if (!o.output.empty()) {
        if (auto e = check_dump_output(o.output)) {
            why = io::Reason::OutputExists;
            return e;
        }
    }
    const bool dumps = op->id == OperationId::EepromDiff || op->id == OperationId::EepromRestore;
    for (std::size_t i = name_words; dumps && i < words; ++i) {
        EepromBytes bytes{};
        if (auto e = read_dump(o.command[i], bytes)) {
            why = io::Reason::BadFile;
            return e;
        }
    }
    if (op->id == OperationId::Report && o.output.empty())
        return std::string("report writes a file: give it with -o FILE.html");
    if (op->id == OperationId::Report && o.output == "-")
        return std::string("report writes a file, not standard output: give -o FILE.html");
    if (!o.since.empty() && !valid_since(o.since))
        return "--since takes a day or a moment in UTC (2026-12-01, 2026-12-01T10:00:00Z): " +
               io::shown_text(o.since);
    if (op->id == OperationId::Undo) {
        records::JournalSession session;
        EepromBytes backup{};
        if (auto e = find_undo(o, session, backup)) {
            why = io::Reason::NothingToUndo;
            return e;
        }
    }
    why = io::Reason::None;
    return std::nullopt;
}

bool needs_printer(const OperationRequest& o) {
    const OperationSpec* op = find_operation(o.command);
    return op == nullptr || talks_to_printer(*op, o.command);
}

}  // namespace operations
