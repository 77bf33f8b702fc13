// SPDX-License-Identifier: MIT
// What an operation takes and what is refused before the first byte goes to the printer.
#include <unistd.h>

#include "operations/address_list.h"
#include "operations/dump_file.h"
#include "operations/run.h"
#include "session/journal_reader.h"

namespace operations {

namespace {

// What each operation takes besides --json and the options of a session with a printer
// (--port, --trace, --eeprom, --pages, --wait, --pace; see the host).
struct Takes {
    // Must match a name from `operation_name` exactly, since `check_request` finds the row by
    // comparing the two.
    const char* name;
    // The rows of TAKES fill these by position, so a new flag has to go into the same column of
    // each row.
    bool clear, yes, output, only, session, force;
};
constexpr Takes TAKES[] = {
    {"identify", false, false, false, false, false, false},
    {"counter", true, true, false, false, false, false},
    {"eeprom dump", false, false, true, false, false, false},
    {"eeprom diff", false, false, false, false, false, false},
    {"eeprom restore", false, true, false, true, false, false},
    {"undo", false, true, false, false, true, true},
    {"backups", false, false, false, false, false, false},
};

}  // namespace

// True only for a request that asks for the writes outright: without --yes, a restore or an undo
// merely shows its plan and counts as reading.
bool writes_eeprom(const OperationRequest& o) {
    const std::string name = operation_name(o.command);
    return (name == "counter" && o.clear && o.yes) ||
           ((name == "eeprom restore" || name == "undo") && o.yes);
}

// Gives an empty string for a command it does not know, which `check_request` turns into a
// refusal. Words after the name are ignored here and counted there.
std::string operation_name(const std::vector<std::string>& command) {
    if (command.empty()) return {};
    if (command[0] == "identify" || command[0] == "counter" || command[0] == "undo" ||
        command[0] == "backups")
        return command[0];
    if (command[0] == "eeprom" && command.size() >= 2 &&
        (command[1] == "dump" || command[1] == "diff" || command[1] == "restore"))
        return "eeprom " + command[1];
    return {};
}

// Returns the first reason to refuse, or nullopt. The checks on words and options come first, so
// the files and the journal are opened only for a request that is otherwise well formed.
std::optional<std::string> check_request(const OperationRequest& o) {
    const std::string name = operation_name(o.command);
    if (name.empty()) {
        if (!o.command.empty() && o.command[0] == "eeprom")
            return std::string(
                "eeprom takes dump, diff or restore: see vudovo-service help "
                "\"eeprom dump\"");
        return "unknown operation: see vudovo-service --help";
    }
    const std::size_t words = o.command.size();
    // "eeprom dump" is itself two words, the others here one. `identify a b` has three words and
    // is refused, naming the last, `b`.
    if ((name == "identify" || name == "counter" || name == "eeprom dump" || name == "undo" ||
         name == "backups") &&
        words != (name == "eeprom dump" ? 2u : 1u))
        return name + " takes no further words: " + o.command.back();
    // The operation's name takes two of the words: three mean one file, compared with the printer,
    // and four mean two files.
    if (name == "eeprom diff" && (words < 3 || words > 4))
        return "eeprom diff FILE [FILE2]: one dump to compare with the printer, or two";
    if (name == "eeprom restore" && words != 3)
        return "eeprom restore FILE [--only LIST] [--yes]: one dump";
    // Is not null after the loop, because each name `operation_name` can return has a row in
    // TAKES. A new operation needs both, or the checks below dereference null.
    const Takes* takes = nullptr;
    for (const Takes& t : TAKES) {
        if (name == t.name) takes = &t;
    }
    auto refuse = [&](const char* option) {
        return std::string(option) + " is not an option of " + name + " (see vudovo-service " +
               name + " --help)";
    };
    if (o.clear && !takes->clear) return refuse("--clear");
    if (o.yes && !takes->yes) return refuse("--yes");
    if (!o.output.empty() && !takes->output) return refuse("-o");
    if (!o.only.empty() && !takes->only) return refuse("--only");
    if (!o.session.empty() && !takes->session) return refuse("--session");
    if (o.force && !takes->force) return refuse("--force");
    if (name == "counter" && o.yes && !o.clear)
        return std::string("counter --yes goes with --clear");
    if (name == "counter" && o.clear && !o.yes)
        return std::string("counter --clear writes the EEPROM: add --yes to do it");
    // Parsed only for its error; `restore` parses the list again to use it.
    if (!o.only.empty()) {
        std::string error;
        if (!parse_address_list(o.only, error)) return error;
    }
    // Only "eeprom dump" gets here with an output set, as the others were refused -o above.
    if (o.output == "-") {
        if (::isatty(STDOUT_FILENO))
            return std::string(
                "-o - writes the 256 bytes to standard output, which is a "
                "terminal: redirect it (>FILE) or give a file");
        if (o.json) return std::string("-o - and --json both want standard output");
    } else if (!o.output.empty()) {
        if (auto e = check_dump_output(o.output)) return e;
    }
    // Files start at index 2, after the two words of "eeprom diff" or "eeprom restore"; one-word
    // operations never enter the loop. The bytes are thrown away: reading them now refuses a bad
    // dump before the printer is touched.
    for (std::size_t i = 2; i < words && name != "eeprom dump"; ++i) {
        EepromBytes bytes{};
        if (auto e = read_dump(o.command[i], bytes)) return e;
    }
    // A trial run whose session and backup are dropped. `undo` calls `find_undo` again for the
    // ones it uses.
    if (name == "undo") {
        session::JournalSession session;
        EepromBytes backup{};
        if (auto e = find_undo(o, session, backup)) return e;
    }
    return std::nullopt;
}

// Four words in "eeprom diff" are two files compared with each other, which involves no printer.
bool needs_printer(const OperationRequest& o) {
    const std::string name = operation_name(o.command);
    return !(name == "eeprom diff" && o.command.size() == 4) && name != "backups";
}

}  // namespace operations
