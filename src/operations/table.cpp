// SPDX-License-Identifier: MIT
#include "operations/table.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace operations {

namespace {

using enum Option;

// clang-format off
constexpr OptionSpec OPTIONS[] = {
    {Eeprom, "eeprom", 0, "FILE", Reach::Printer, true,
     "it is the virtual printer's file",
     "the virtual printer's EEPROM (256 bytes; created if missing)"},
    {Pages, "pages", 0, "DIR", Reach::Own, true,
     "they are the virtual printer's pages",
     "the screens: where the virtual printer writes printed pages\n"
     "(page-NNNN.png); an operation prints none"},
    {Trace, "trace", 0, "FILE", Reach::Printer, true, nullptr,
     "log every byte to and from the printer (- for standard error,\n"
     "when standard error is not the terminal)"},
    {Port, "port", 0, "DEVICE", Reach::Printer, true, nullptr,
     "a real parallel port (such as /dev/parport0) in place of the\n"
     "virtual printer; usb, usb:VID:PID or usb:BUS-PORT for a USB\n"
     "printer-class cable or printer; records: only sessions on it"},
    {ListPorts, "list-ports", 0, nullptr, Reach::Alone, false, nullptr,
     "list the parallel ports and USB printers with their device IDs"},
    {Force, "force", 0, nullptr, Reach::Own, true, nullptr,
     "the screens: go on although the printer on --port reports\n"
     "another model; undo: although the printer differs from the\n"
     "backup outside the session, or the backup from the service\n"
     "record"},
    {Json, "json", 0, nullptr, Reach::Every, false, nullptr,
     "operations: one JSON document on standard output"},
    {Yes, "yes", 0, nullptr, Reach::Own, false, nullptr,
     "counter --clear, eeprom restore, undo: make the writes\n"
     "(without it restore and undo only plan)"},
    {Clear, "clear", 0, nullptr, Reach::Own, false, nullptr,
     "counter: clear the waste ink pad counter (with --yes)"},
    {Output, "output", 'o', "FILE", Reach::Own, false, nullptr,
     "eeprom dump: write the 256 bytes to FILE (- for stdout);\n"
     "report: the HTML file to write (a new file)"},
    {Only, "only", 0, "LIST", Reach::Own, false, nullptr,
     "eeprom restore: only these addresses (hex: 2C,2D,F0-F7)"},
    {Pace, "pace", 0, "port|program", Reach::Printer, false, nullptr,
     "operations: read replies through the port's own channel\n"
     "(port, the default) or with the program's handshake"},
    {NoBackup, "no-backup", 0, nullptr, Reach::Writes, true, nullptr,
     "with --port: no backup of its EEPROM before the first write\n"
     "(backups go to $XDG_STATE_HOME/vudovo-service/backups)",
     "the virtual printer is never backed up"},
    {Session, "session", 0, "ID", Reach::Own, false, nullptr,
     "undo: the session to undo (vudovo-service backups lists them)"},
    {Wait, "wait", 0, "SECONDS", Reach::Printer, false, nullptr,
     "operations: give up any wait for a printer that needs\n"
     "attention after this long (default 30)"},
    {Printer, "printer", 0, "TEXT", Reach::Own, false, nullptr,
     "records: only sessions whose printer's name or serial holds\n"
     "TEXT"},
    {Since, "since", 0, "DATE", Reach::Own, false, nullptr,
     "records: only sessions begun on or after DATE (UTC, 2026-12-01\n"
     "or 2026-12-01T10:00:00Z)"},
    {Help, "help", 'h', nullptr, Reach::Anywhere, true, nullptr,
     "show this text; OPERATION --help or help OPERATION: its own"},
    {Version, "version", 'V', nullptr, Reach::Anywhere, true, nullptr,
     "show the version"},
};

// Every operation that talks to a printer ends with 1 when the link fails (a wait given up after
// --wait included), 3 when the port cannot be used, 128 + n when stopped by signal n.
constexpr StatusSpec IDENTIFY_STATUSES[] = {
    {0, "answered"}, {1, "the link failed, or a reply that names no model"},
    {2, "bad use, or a result not written"}, {3, "the port cannot be used"},
    {-1, "stopped by signal n"}};
constexpr StatusSpec COUNTER_STATUSES[] = {
    {0, "read (and cleared)"}, {1, "the link failed"},
    {2, "bad use, a backup or a write the service record could not take, or a write the EEPROM "
        "did not keep"},
    {3, "the port cannot be used"}, {4, "another model, or a counter that did not read 0"},
    {-1, "stopped by signal n"}};
constexpr StatusSpec DUMP_STATUSES[] = {
    {0, "read"}, {1, "the link failed"},
    {2, "bad use, FILE exists or cannot be written (checked before the first read)"},
    {3, "the port cannot be used"}, {-1, "stopped by signal n"}};
constexpr StatusSpec DIFF_STATUSES[] = {
    {0, "the same"}, {4, "they differ"}, {1, "the link failed"},
    {2, "bad use, or a file that is not a dump"}, {3, "the port cannot be used"},
    {-1, "stopped by signal n"}};
constexpr StatusSpec RESTORE_STATUSES[] = {
    {0, "restored (or planned)"}, {1, "the link failed"},
    {2, "bad use, a backup or a write the service record could not take, or a write the EEPROM "
        "did not keep"},
    {3, "the port cannot be used"}, {4, "another model, or a write that did not read back"},
    {-1, "stopped by signal n"}};
constexpr StatusSpec UNDO_STATUSES[] = {
    {0, "undone (or planned, or nothing to undo)"}, {1, "the link failed"},
    {2, "bad use, no such session or backup, or a write that could not be made"},
    {3, "the port cannot be used"},
    {4, "another model, bytes outside the session that differ, a backup that disagrees with the "
        "service record, or a write that did not read back"},
    {-1, "stopped by signal n"}};
constexpr StatusSpec BACKUPS_STATUSES[] = {
    {0, "listed"}, {2, "the service record or the directory cannot be read"},
    {-1, "stopped by signal n"}};

constexpr StatusSpec RECORDS_STATUSES[] = {
    {0, "listed"}, {2, "bad use, or the service record cannot be read"},
    {-1, "stopped by signal n"}};
constexpr StatusSpec RECORD_STATUSES[] = {
    {0, "shown"}, {2, "bad use, no such session, or the service record cannot be read"},
    {-1, "stopped by signal n"}};
constexpr StatusSpec REPORT_STATUSES[] = {
    {0, "written"},
    {2, "bad use, no such session, the record cannot be read, or FILE exists or cannot be "
        "written (checked first)"},
    {-1, "stopped by signal n"}};

constexpr OperationSpec OPERATIONS[] = {
    {OperationId::Identify, "identify", "[--json]", 0, 0, nullptr, 0, Talks::Always, 0,
     IDENTIFY_STATUSES, "identify",
     "Asks the printer for its model name with the program's identification request\n"
     "and prints it. Writes nothing."},
    {OperationId::Counter, "counter", "[--json]\n--clear --yes [--json]", 0, 0, nullptr,
     bits({Clear, Yes}), Talks::Always, bits({Clear, Yes}), COUNTER_STATUSES, "counter",
     "Reads the waste ink pad counter (EEPROM 2C and 2D) as the protect counter\n"
     "screen does. With --clear --yes it identifies the printer, backs up its EEPROM\n"
     "(a real printer; not with --no-backup), writes both bytes to 0 as the screen\n"
     "clears them, waits its second, and reads the counter back."},
    {OperationId::EepromDump, "eeprom dump", "[-o FILE|-] [--json]", 0, 0, nullptr, bit(Output),
     Talks::Always, 0, DUMP_STATUSES, "dump",
     "Reads all 256 EEPROM bytes, one EEPROM read request each (through the port's\n"
     "own channel: under a second on a parallel port, about 0.3 s on USB; --pace\n"
     "program: about 3 minutes), and prints a hex dump, or writes the 256 bytes to\n"
     "FILE (a new file, written whole; - for standard output when it is not a\n"
     "terminal). Writes nothing to the printer."},
    {OperationId::EepromDiff, "eeprom diff", "FILE [FILE2] [--json]", 1, 2,
     "one dump to compare with the printer, or two", 0, Talks::UnlessTwoFiles, 0, DIFF_STATUSES,
     "diff",
     "Compares a dump with the printer's EEPROM (read as eeprom dump does), or two\n"
     "dumps with each other without a printer, and lists the differing addresses by\n"
     "name."},
    {OperationId::EepromRestore, "eeprom restore", "FILE [--only LIST] [--yes] [--json]", 1, 1,
     "one dump", bits({Only, Yes}), Talks::Always, bit(Yes), RESTORE_STATUSES, "restore",
     "Identifies the printer, reads the addresses (all, or LIST: hex 2C,2D,F0-F7),\n"
     "and plans the writes that differ from FILE. With --yes it backs up the EEPROM\n"
     "(a real printer; not with --no-backup), then writes them in ascending order\n"
     "with the program's EEPROM write frame, reading each back before the next."},
    {OperationId::Undo, "undo", "[--session ID] [--yes] [--force] [--json]", 0, 0, nullptr,
     bits({Session, Yes, Force}), Talks::Always, bit(Yes), UNDO_STATUSES, "undo",
     "Puts back what one session wrote to a real printer's EEPROM, from the backup it\n"
     "made before its first write: the session ID names (see vudovo-service\n"
     "backups), or else the last on this --port that made a backup and is no undo\n"
     "itself (a stopped undo is finished by the next, not undone). It identifies\n"
     "the printer, reads all 256 bytes, and plans the writes of the session's\n"
     "addresses that differ from the backup. Where the printer differs from the\n"
     "backup at an address the session did not write, it is another printer or was\n"
     "changed since, and the undo is refused unless --force; so is a backup that\n"
     "disagrees with what the record holds. With --yes it backs up the EEPROM as\n"
     "it is (an undo is a session too), then writes in ascending order, reading each\n"
     "back before the next."},
    {OperationId::Backups, "backups", "[--json]", 0, 0, nullptr, 0, Talks::Never, 0,
     BACKUPS_STATUSES, "backups",
     "Lists the EEPROM backups in $XDG_STATE_HOME/vudovo-service/backups, each with\n"
     "the sessions of the service record that made it: their ID, port, printer, the\n"
     "addresses they wrote, and the session a bare undo --port takes on each port.\n"
     "A backup a session names that is missing, outside the directory, damaged or\n"
     "disagreeing with the service record is marked so. Talks to no printer."},
    {OperationId::Records, "records", "[--printer TEXT] [--since DATE] [--port DEVICE] [--json]",
     0, 0, nullptr, bits({Printer, Since, Port}), Talks::Never, 0, RECORDS_STATUSES, "records",
     "Lists the sessions of the service record, newest first, a line each: when,\n"
     "port, printer, serial, what it changed in a few words (\"counter 15261 -> 0,\n"
     "destination World\") and how it ended. Every session is there, also those that\n"
     "only read. Talks to no printer."},
    {OperationId::Record, "record", "[ID] [--json]", 0, 1, "one session ID, or none for the last",
     0, Talks::Never, 0, RECORD_STATUSES, "record",
     "Shows one session of the service record in full (the last when no ID is\n"
     "given): the printer, when, every EEPROM write with its old and new value by\n"
     "name, the commands, the pages printed, the backup, and how it ended."},
    {OperationId::Report, "report", "[ID] -o FILE.html [--json]", 0, 1,
     "one session ID, or none for the last", bit(Output), Talks::Never, 0, REPORT_STATUSES,
     "report",
     "Writes a printable one-page service report of a session (the last when no ID\n"
     "is given) to FILE, a new file: the printer, the dates, a before and after\n"
     "table of every setting it changed, the waste ink counter, the check page it\n"
     "printed as a picture, and how it ended. One self-contained HTML file, for A4\n"
     "from a browser."},
};
// clang-format on

// Each table is indexed by its enum.
constexpr bool options_in_order() {
    for (std::size_t i = 0; i < std::size(OPTIONS); ++i)
        if (static_cast<std::size_t>(OPTIONS[i].id) != i) return false;
    return true;
}
static_assert(options_in_order());
constexpr bool operations_in_order() {
    for (std::size_t i = 0; i < std::size(OPERATIONS); ++i)
        if (static_cast<std::size_t>(OPERATIONS[i].id) != i) return false;
    return true;
}
static_assert(operations_in_order());

constexpr std::size_t WIDTH = 80;
// Stands for a blank that folding must not break at.
constexpr char KEEP_TOGETHER = '\x01';
constexpr const char* PROGRAM = "vudovo-service";
constexpr const char* USAGE_PREFIX = "Usage: ";

std::size_t words_of(const OperationSpec& op) {
    const std::string_view name = op.name;
    return static_cast<std::size_t>(std::count(name.begin(), name.end(), ' ')) + 1;
}

// `text` folded at blanks to WIDTH columns, its first line after `first` columns already used,
// the others after `indent` blanks.
std::string folded(const std::string& text, std::size_t first, std::size_t indent) {
    std::string out;
    std::size_t column = first;
    std::size_t at = 0;
    bool line_empty = true;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(at, end - at);
        at = end + 1;
        if (!line_empty && column + 1 + word.size() > WIDTH) {
            out += '\n' + std::string(indent, ' ');
            column = indent;
            line_empty = true;
        }
        if (!line_empty) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        line_empty = false;
    }
    return out;
}

// "vudovo-service [OPTION]... " before an operation that takes a session's options.
std::string command_of(const OperationSpec& op) {
    return std::string(PROGRAM) + (op.talks == Talks::Never ? " " : " [OPTION]... ");
}

// Each usage of `op` on a line of its own, the first after `lead`, the others under it.
std::string usages(const OperationSpec& op, const std::string& lead, const std::string& others) {
    std::string out;
    std::string synopsis = op.synopsis;
    bool first = true;
    for (std::size_t at = 0; at <= synopsis.size();) {
        std::size_t end = synopsis.find('\n', at);
        if (end == std::string::npos) end = synopsis.size();
        const std::string command = (first ? lead : others) + command_of(op);
        const std::string head = command + op.name;
        out += head + ' ' + folded(synopsis.substr(at, end - at), head.size() + 1, command.size()) +
               '\n';
        first = false;
        at = end + 1;
    }
    return out;
}

std::string statuses_text(std::span<const StatusSpec> statuses) {
    std::string text = "Exit status:";
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        text += ' ';
        text += statuses[i].status < 0 ? std::string("128+n") : std::to_string(statuses[i].status);
        text += KEEP_TOGETHER;  // a status is never left at a line's end without its meaning
        text += statuses[i].meaning;
        text += i + 1 < statuses.size() ? ";" : ".";
    }
    text = folded(text, 0, 0);
    std::replace(text.begin(), text.end(), KEEP_TOGETHER, ' ');
    return text + '\n';
}

}  // namespace

std::string spelt(const OptionSpec& option) {
    if (option.short_name != 0) return std::string("-") + option.short_name;
    return std::string("--") + option.long_name;
}

std::span<const OptionSpec> options_table() {
    return OPTIONS;
}

std::span<const OperationSpec> operations_table() {
    return OPERATIONS;
}

const OptionSpec& option_spec(Option id) {
    return OPTIONS[static_cast<std::size_t>(id)];
}

const OperationSpec& operation_spec(OperationId id) {
    return OPERATIONS[static_cast<std::size_t>(id)];
}

const OperationSpec* find_operation(const std::vector<std::string>& command) {
    for (const OperationSpec& op : OPERATIONS) {
        const std::size_t n = words_of(op);
        if (command.size() < n) continue;
        std::string words = command[0];
        if (n == 2) words += ' ' + command[1];
        if (words == op.name) return &op;
    }
    return nullptr;
}

bool is_operation_word(const std::string& word) {
    for (const OperationSpec& op : OPERATIONS) {
        const std::string name = op.name;
        if (name.substr(0, name.find(' ')) == word) return true;
    }
    return false;
}

bool talks_to_printer(const OperationSpec& op, const std::vector<std::string>& command) {
    switch (op.talks) {
        case Talks::Always:
            return true;
        case Talks::Never:
            return false;
        case Talks::UnlessTwoFiles:
            return command.size() < words_of(op) + 2;
    }
    return true;
}

bool writes(const OperationSpec& op, OptionSet given) {
    return op.writes_with != 0 && (given & op.writes_with) == op.writes_with;
}

// An option given that goes only with --port, where none is: why it changes nothing.
std::optional<std::string> without_port(OptionSet given) {
    for (const OptionSpec& o : OPTIONS) {
        if ((given & bit(o.id)) != 0 && (given & bit(Port)) == 0 && o.only_with_port != nullptr)
            return spelt(o) + " goes with --port: " + o.only_with_port;
    }
    return std::nullopt;
}

std::optional<std::string> screens_refusal(OptionSet given) {
    for (const OptionSpec& o : OPTIONS) {
        if ((given & bit(o.id)) == 0 || o.screens || o.reach == Reach::Alone) continue;
        return spelt(o) +
               " is an option of the command-line operations, not of the screens (see "
               "vudovo-service --help)";
    }
    return without_port(given);
}

std::optional<std::string> list_ports_refusal(OptionSet given) {
    for (const OptionSpec& o : OPTIONS) {
        if ((given & bit(o.id)) == 0 || o.reach == Reach::Alone || o.reach == Reach::Anywhere)
            continue;
        return spelt(o) + " is not an option of --list-ports";
    }
    return std::nullopt;
}

std::optional<std::string> operation_refusal(const OperationSpec& op,
                                             const std::vector<std::string>& command,
                                             OptionSet given) {
    const std::string name = op.name;
    auto refuse = [&](const OptionSpec& o, const std::string& why) {
        return spelt(o) + " is not an option of " + name + why + " (see vudovo-service " + name +
               " --help)";
    };
    // The operation's own options first, then those of a session it has no use for.
    for (const OptionSpec& o : OPTIONS) {
        if ((given & bit(o.id)) != 0 && o.reach == Reach::Own && (op.own & bit(o.id)) == 0)
            return refuse(o, "");
    }
    const bool printer = talks_to_printer(op, command);
    for (const OptionSpec& o : OPTIONS) {
        if ((given & bit(o.id)) != 0 && o.reach == Reach::Printer && !printer &&
            (op.own & bit(o.id)) == 0)
            return refuse(o, ": it talks to no printer");
    }
    for (const OptionSpec& o : OPTIONS) {
        if ((given & bit(o.id)) != 0 && o.reach == Reach::Writes && !writes(op, given))
            return refuse(o, ": it writes nothing");
    }
    for (const OptionSpec& o : OPTIONS) {
        if ((given & bit(o.id)) != 0 && (given & bit(Port)) != 0 && o.not_with_port != nullptr)
            return refuse(o, std::string(" with --port: ") + o.not_with_port);
    }
    return without_port(given);
}

std::string usage_text(const std::string& docdir) {
    std::string text = std::string(USAGE_PREFIX) + PROGRAM + " [OPTION]...\n";
    const std::string under(std::char_traits<char>::length(USAGE_PREFIX), ' ');
    for (const OperationSpec& op : OPERATIONS) text += usages(op, under, under);
    text += under + PROGRAM + " --list-ports\n";
    text += under + PROGRAM + " OPERATION --help | help OPERATION\n";
    text +=
        "Service program for the Revur VUDOVO 710 on LPT1, in an 80x25 text screen, and\n"
        "its service operations from the command line (no terminal needed).\n\n";
    constexpr std::size_t HELP_COLUMN = 18;
    for (const OptionSpec& o : OPTIONS) {
        std::string label = "  ";
        if (o.short_name != 0) label += std::string("-") + o.short_name + ", ";
        label += std::string("--") + o.long_name;
        if (o.argument != nullptr) label += std::string(" ") + o.argument;
        label += label.size() + 2 <= HELP_COLUMN ? std::string(HELP_COLUMN - label.size(), ' ')
                                                 : std::string("  ");
        std::string help = o.help;
        for (std::size_t at = 0; (at = help.find('\n', at)) != std::string::npos; at += 1)
            help.insert(at + 1, HELP_COLUMN, ' ');
        text += label + help + '\n';
    }
    text +=
        "\n"
        "Without options LPT1 is the virtual printer, with its files under\n"
        "$XDG_STATE_HOME/vudovo-service (default ~/.local/state/vudovo-service).\n"
        "Keys: arrows, space, Enter, Esc, Ctrl+J; Ctrl+C stops at the next safe point.\n"
        "\n"
        "Exit status:\n"
        "  0        normal end: the screens through the end screen; an operation done\n"
        "  1        the link to the printer failed (the screens: the message stays on\n"
        "           the screen), or a wait was given up after --wait\n"
        "  2        bad use, set-up refused, or a file write failed during the session\n"
        "           (a write the service record cannot take is withheld)\n"
        "  3        the port given with --port cannot be used (no device, permission,\n"
        "           unidirectional, held by another program), or, for the screens, its\n"
        "           printer reports another model (see --force)\n"
        "  4        an operation found what it reports: a difference (eeprom diff), a\n"
        "           write that did not read back, a counter not cleared, another model\n"
        "  128+n    stopped by signal n (130 for Ctrl+C)\n"
        "\n"
        "Troubleshooting: the section \"Troubleshooting\" of\n  ";
    text += docdir.empty() ? std::string("the README.md of the source (not installed)")
                           : docdir + "/README.md";
    text += ";\nmanual page: man vudovo-service.\n";
    return text;
}

std::string help_of_help() {
    std::string names;
    for (const OperationSpec& op : OPERATIONS)
        names += std::string(names.empty() ? "" : ", ") + op.name;
    return "Usage: vudovo-service help OPERATION\n"
           "       vudovo-service OPERATION --help\n" +
           folded("Shows the help of one operation: " + names +
                      " (help eeprom: every eeprom operation). vudovo-service --help shows the "
                      "options and the exit statuses.",
                  0, 0) +
           '\n';
}

std::string operation_help(const OperationSpec& op) {
    const std::string usage = USAGE_PREFIX;
    return usages(op, usage, std::string(usage.size(), ' ')) + op.help + '\n' +
           statuses_text(op.statuses);
}

}  // namespace operations
