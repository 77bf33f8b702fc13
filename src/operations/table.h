// SPDX-License-Identifier: MIT
// The one table of the command line: every option with what it takes and means, and every
// operation with its words, the options it takes, whether it talks to a printer or writes, its
// exit statuses, its JSON document's schema and its help. The parser, the refusals of options
// that change nothing, --help and each operation's help are made from it, and the checks of the
// manual page, the completion and the schema read it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace operations {

enum class Option : std::uint8_t {
    Eeprom,
    Pages,
    Trace,
    Port,
    ListPorts,
    Force,
    Json,
    Yes,
    Clear,
    Output,
    Only,
    Pace,
    NoBackup,
    Session,
    Wait,
    Printer,
    Since,
    Help,
    Version,
};

// A set of options: one bit an Option.
using OptionSet = std::uint32_t;
constexpr OptionSet bit(Option o) {
    return OptionSet{1} << static_cast<unsigned>(o);
}
constexpr OptionSet bits(std::initializer_list<Option> options) {
    OptionSet s = 0;
    for (Option o : options) s |= bit(o);
    return s;
}

// Which runs an operation takes an option in, besides those whose own options list it.
enum class Reach : std::uint8_t {
    Own,       // the operations that list it as their own
    Printer,   // every operation while it talks to a printer
    Writes,    // every operation while it writes the EEPROM
    Every,     // every operation (--json)
    Alone,     // a run of its own (--list-ports)
    Anywhere,  // any run (--help, --version)
};

struct OptionSpec {
    Option id;
    const char* long_name;  // "output"
    char short_name;        // 'o', or 0
    const char* argument;   // "FILE", or null for a flag
    Reach reach;
    bool screens;  // the screens take it too
    // Taken by a session on the virtual printer only: why it goes with no --port, or null.
    const char* not_with_port;
    const char* help;  // --help's text, its lines apart by '\n'
    // Taken only with --port (by the screens and the operations alike): why it goes with no
    // virtual printer, or null.
    const char* only_with_port = nullptr;
};

// How the option is spelt in a message: "-o" where it has a short form, else "--json".
std::string spelt(const OptionSpec& option);

enum class OperationId : std::uint8_t {
    Identify,
    Counter,
    EepromDump,
    EepromDiff,
    EepromRestore,
    Undo,
    Backups,
    Records,
    Record,
    Report,
};

// Whether the operation talks to a printer: always, never, or but with two dumps (a diff).
enum class Talks : std::uint8_t { Always, Never, UnlessTwoFiles };

struct StatusSpec {
    int status;           // -1: 128+n, a stop by signal n
    const char* meaning;  // "the link failed"
};

struct OperationSpec {
    OperationId id;
    const char* name;      // its words: "eeprom dump"
    const char* synopsis;  // what follows them in the usage: "[-o FILE|-] [--json]"
    int min_files, max_files;
    // What a wrong count of words is told ("one dump"), or null: it takes no further words.
    const char* files_usage;
    OptionSet own;  // the options it takes besides --json and a printer session's
    Talks talks;
    OptionSet writes_with;  // the options that together make it write the EEPROM, or 0
    std::span<const StatusSpec> statuses;
    const char* schema;  // its document's definition in the operations schema
    const char* help;    // what it does, its lines apart by '\n'
};

std::span<const OptionSpec> options_table();
std::span<const OperationSpec> operations_table();
const OptionSpec& option_spec(Option id);
const OperationSpec& operation_spec(OperationId id);
// The operation that `command` names by its first one or two words, or null.
const OperationSpec* find_operation(const std::vector<std::string>& command);
// Whether `word` begins an operation ("eeprom" does).
bool is_operation_word(const std::string& word);

// Whether the operation, with these words and options given, talks to a printer / writes.
bool talks_to_printer(const OperationSpec& op, const std::vector<std::string>& command);
bool writes(const OperationSpec& op, OptionSet given);

// The first option of `given` that the run refuses: the message, or nothing. The screens
// refuse the operations' options; an operation refuses another's, a printer session's when it
// talks to none, --no-backup when it writes nothing, the virtual printer's files with --port.
std::optional<std::string> screens_refusal(OptionSet given);
std::optional<std::string> list_ports_refusal(OptionSet given);
std::optional<std::string> operation_refusal(const OperationSpec& op,
                                             const std::vector<std::string>& command,
                                             OptionSet given);

// --help's text: every usage, the options and the exit statuses; `docdir` is where the README
// is installed, empty where it is not.
std::string usage_text(const std::string& docdir);
// help help: what help does, with every operation's name.
std::string help_of_help();
// One operation's help: its usage, what it does, its exit statuses; all within 80 columns.
std::string operation_help(const OperationSpec& op);

}  // namespace operations
