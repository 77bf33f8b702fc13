// SPDX-License-Identifier: MIT
// Command-line options of vudovo-service.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "operations/table.h"

namespace host {

struct Options {
    std::string eeprom;  // virtual printer's EEPROM file
    std::string pages;   // directory for printed pages
    std::string trace;   // trace file; empty: none
    // A real parallel port device, or usb[:VID:PID|:BUS-PORT]; empty: the virtual printer.
    std::string port;
    bool list_ports = false;  // list the ports and USB printers and end
    bool force = false;       // go on with a real port whose printer names another model
    // A command-line operation and its words (identify, counter, eeprom dump|diff|restore FILE...,
    // undo, backups).
    std::vector<std::string> command;
    bool json = false;   // results as one JSON document
    bool yes = false;    // go on with a write
    bool clear = false;  // counter: clear it
    std::string output;  // eeprom dump: the file for the 256 bytes
    std::string only;    // eeprom restore: the addresses to restore
    // An operation's wait for a printer that needs attention ends after this many seconds.
    int wait_s = 30;
    // Operations: replies read through the port's own channel ("port") or with the program's
    // own handshake and pauses ("program").
    std::string pace = "port";
    bool no_backup = false;  // a real printer's EEPROM is not backed up before the first write
    std::string session;     // undo: the session to undo
    std::string printer;     // records: a part of the printer's name or serial
    std::string since;       // records: the first day (or moment) of the sessions listed
    bool help = false;
    bool help_word = false;  // asked as "help OPERATION", not "OPERATION --help"
    bool version = false;
    // Every option the command line gave, by the operations' table.
    operations::OptionSet given = 0;
    bool gave(operations::Option option) const { return (given & operations::bit(option)) != 0; }
};

// Parses argv, options and operands in any order (POSIXLY_CORRECT or not; "--" ends the
// options). On an error returns nothing and sets `error` (glibc's words: "unrecognized option
// '--x'", "option '--p' is ambiguous; possibilities: ...", "option '--json' doesn't allow an
// argument"). `json`, where given, says whether the parser took --json (abbreviated or not, or
// meant with a value it does not take): a refusal of the command line is then a document too.
// "help OPERATION" is a command of its own (help = help_word = true, command = the operation's
// words).
std::optional<Options> parse_options(int argc, char** argv, std::string& error,
                                     bool* json = nullptr);
// --help's text.
std::string usage_text();
// The line after a refusal of the command line: where the help is.
constexpr const char* TRY_HELP = "Try 'vudovo-service --help' for more information.";

}  // namespace host
