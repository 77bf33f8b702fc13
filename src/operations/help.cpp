// SPDX-License-Identifier: MIT
// Each operation's help: its synopsis, what it sends, its statuses.
#include "operations/operations.h"

namespace operations {

namespace {

// Pairs an operation's name with its complete help, so a lookup returns one ready text and nothing
// is assembled at run time. The table is constant data that operation_help searches from top to
// bottom. Its texts state what the code does elsewhere, such as the statuses 2 and 4, the
// one-second wait after clearing the counter and the order of backup and writes, so a change to
// any of those needs the matching text changed by hand.
struct Help {
    // The full name with its words joined by one space, as operation_name gives it and
    // run_operation compares it: "eeprom dump", not "dump". A new operation needs an entry here as
    // well as a branch in run_operation; without the entry its help comes back empty, and without
    // the branch it would run as a restore.
    const char* name;
    // Adjacent string literals that the compiler joins into one, so every line needs its own \n; a
    // forgotten one runs two lines together without any error. The last line ends with \n too, and
    // the text can be printed as it stands.
    const char* text;
};
// Every operation that talks to a printer ends with 1 when the link fails (a wait given up after
// --wait included), 3 when the port cannot be used, 128 + n when stopped by signal n.
constexpr Help HELPS[] = {
    {"identify",
     "Usage: vudovo-service [OPTION]... identify [--json]\n"
     "Asks the printer for its model name with the program's identification request\n"
     "and prints it. Writes nothing.\n"
     "Exit status: 0 answered; 1 the link failed, or a reply that names no model;\n"
     "2 bad use, or a result not written; 3 the port cannot be used; 128+n stopped\n"
     "by signal n.\n"},
    {"counter",
     "Usage: vudovo-service [OPTION]... counter [--json]\n"
     "       vudovo-service [OPTION]... counter --clear --yes [--json]\n"
     "Reads the waste ink pad counter (EEPROM 2C and 2D) as the protect counter\n"
     "screen does. With --clear --yes it identifies the printer, backs up its EEPROM\n"
     "(a real printer; not with --no-backup), writes both bytes to 0 as the screen\n"
     "clears them, waits its second, and reads the counter back.\n"
     "Exit status: 0 read (and cleared); 1 the link failed; 2 bad use, a backup or a\n"
     "journal line that could not be written, or a write the EEPROM did not keep;\n"
     "3 the port cannot be used; 4 another model, or a counter that did not read 0;\n"
     "128+n stopped by signal n.\n"},
    {"eeprom dump",
     "Usage: vudovo-service [OPTION]... eeprom dump [-o FILE|-] [--json]\n"
     "Reads all 256 EEPROM bytes, one EEPROM read request each (through the port's\n"
     "own channel: a second or two; --pace program: about 3 minutes), and prints a\n"
     "hex dump, or writes the 256 bytes to FILE (a new file, written whole; - for\n"
     "standard output when it is not a terminal). Writes nothing to the printer.\n"
     "Exit status: 0 read; 1 the link failed; 2 bad use, FILE exists or cannot be\n"
     "written (checked before the first read); 3 the port cannot be used; 128+n\n"
     "stopped by signal n.\n"},
    {"eeprom diff",
     "Usage: vudovo-service [OPTION]... eeprom diff FILE [FILE2] [--json]\n"
     "Compares a dump with the printer's EEPROM (read as eeprom dump does), or two\n"
     "dumps with each other without a printer, and lists the differing addresses by\n"
     "name.\n"
     "Exit status: 0 the same; 4 they differ; 1 the link failed; 2 bad use, or a file\n"
     "that is not a dump; 3 the port cannot be used; 128+n stopped by signal n.\n"},
    {"eeprom restore",
     "Usage: vudovo-service [OPTION]... eeprom restore FILE [--only LIST] [--yes]\n"
     "                                  [--json]\n"
     "Identifies the printer, reads the addresses (all, or LIST: hex 2C,2D,F0-F7),\n"
     "and plans the writes that differ from FILE. With --yes it backs up the EEPROM\n"
     "(a real printer; not with --no-backup), then writes them in ascending order\n"
     "with the program's EEPROM write frame, reading each back before the next.\n"
     "Exit status: 0 restored (or planned); 1 the link failed; 2 bad use, a backup or\n"
     "a journal line that could not be written, or a write the EEPROM did not keep;\n"
     "3 the port cannot be used; 4 another model, or a write that did not read back;\n"
     "128+n stopped by signal n.\n"},
    {"undo",
     "Usage: vudovo-service [OPTION]... undo [--session ID] [--yes] [--force] [--json]\n"
     "Puts back what one session wrote to a real printer's EEPROM, from the backup it\n"
     "made before its first write: the session ID names (see vudovo-service\n"
     "backups), or else the last on this --port that made a backup and is no undo\n"
     "itself (a stopped undo is finished by the next, not undone). It identifies\n"
     "the printer, reads all 256 bytes, and plans the writes of the session's\n"
     "addresses that differ from the backup. Where the printer differs from the\n"
     "backup at an address the session did not write, it is another printer or was\n"
     "changed since, and the undo is refused unless --force; so is a backup that\n"
     "disagrees with what the journal recorded. With --yes it backs up the EEPROM as\n"
     "it is (an undo is a session too), then writes in ascending order, reading each\n"
     "back before the next.\n"
     "Exit status: 0 undone (or planned, or nothing to undo); 1 the link failed; 2 bad\n"
     "use, no such session or backup, or a write that could not be made; 3 the port\n"
     "cannot be used; 4 another model, bytes outside the session that differ, a\n"
     "backup that disagrees with the journal, or a write that did not read back;\n"
     "128+n stopped by signal n.\n"},
    {"backups",
     "Usage: vudovo-service backups [--json]\n"
     "Lists the EEPROM backups in $XDG_STATE_HOME/vudovo-service/backups, each with\n"
     "the sessions of the journal that made it: their ID, port, printer, the\n"
     "addresses they wrote, and the session a bare undo --port takes on each port.\n"
     "A backup a session names that is missing, outside the directory, damaged or\n"
     "disagreeing with the journal is marked so. Talks to no printer.\n"
     "Exit status: 0 listed; 2 the journal or the directory cannot be read.\n"},
};

}  // namespace

// Returns a copy, so the caller may change or keep the text without touching the table.
std::string operation_help(const std::string& name) {
    for (const Help& h : HELPS) {
        // Compares the characters, not the pointers, because one side is a std::string. The match
        // is exact: "eeprom" alone or "Identify" finds nothing.
        if (name == h.name) return h.text;
    }
    // An empty string stands for an unknown name. No entry has an empty text, so callers can test
    // for empty to tell the two apart.
    return {};
}

}  // namespace operations
