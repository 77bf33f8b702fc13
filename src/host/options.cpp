// SPDX-License-Identifier: MIT
#include "host/options.h"

#include <getopt.h>

#include <cstdlib>
#include <filesystem>

namespace host {

// Turns the command line into an Options value and supplies the help text. parse_options first
// lets getopt_long consume the options, then takes the remaining words as the command and checks
// the first of them against the known operations. The first error ends the parse with a message
// and no Options, so a half-filled value is not returned. getopt keeps its position in globals, so
// two parses must not run at the same time. json_asked walks argv by itself and needs no
// successful parse. The help text is a single literal joined at compile time, which requires
// VUDOVO_DOCDIR to be a string literal.
const char* usage_text() {
    return "Usage: vudovo-service [OPTION]...\n"
           "       vudovo-service [OPTION]... identify [--json]\n"
           "       vudovo-service [OPTION]... counter [--clear --yes] [--json]\n"
           "       vudovo-service [OPTION]... eeprom dump [-o FILE|-] [--json]\n"
           "       vudovo-service [OPTION]... eeprom diff FILE [FILE2] [--json]\n"
           "       vudovo-service [OPTION]... eeprom restore FILE [--only LIST] [--yes]\n"
           "                                  [--json]\n"
           "       vudovo-service [OPTION]... undo [--session ID] [--yes] [--force] [--json]\n"
           "       vudovo-service backups [--json]\n"
           "       vudovo-service --list-ports\n"
           "       vudovo-service OPERATION --help | help OPERATION\n"
           "Service program for the Revur VUDOVO 710 on LPT1, in an 80x25 text screen, and\n"
           "its service operations from the command line (no terminal needed).\n"
           "\n"
           "  --eeprom FILE   the virtual printer's EEPROM (256 bytes; created if missing)\n"
           "  --pages DIR     where the virtual printer writes printed pages (page-NNNN.png)\n"
           "  --trace FILE    log every byte to and from the printer (- for standard error,\n"
           "                  when standard error is not the terminal)\n"
           "  --port DEVICE   a real parallel port (such as /dev/parport0) in place of the\n"
           "                  virtual printer; usb, usb:VID:PID or usb:BUS-PORT for a USB\n"
           "                  printer-class cable or printer\n"
           "  --list-ports    list the parallel ports and USB printers with their device IDs\n"
           "  --force         the screens: go on although the printer on --port reports\n"
           "                  another model; undo: although the printer differs from the\n"
           "                  backup outside the session, or the backup from the journal\n"
           "  --json          operations: one JSON document on standard output\n"
           "  --yes           counter --clear, eeprom restore, undo: make the writes\n"
           "                  (without it restore and undo only plan)\n"
           "  --clear         counter: clear the waste ink pad counter (with --yes)\n"
           "  -o, --output FILE  eeprom dump: write the 256 bytes to FILE (- for stdout)\n"
           "  --only LIST     eeprom restore: only these addresses (hex: 2C,2D,F0-F7)\n"
           "  --pace port|program  operations: read replies through the port's own channel\n"
           "                  (port, the default) or with the program's handshake\n"
           "  --no-backup     a real printer: no backup of its EEPROM before the first write\n"
           "                  (backups go to $XDG_STATE_HOME/vudovo-service/backups)\n"
           "  --session ID    undo: the session to undo (vudovo-service backups lists them)\n"
           "  --wait SECONDS  operations: give up any wait for a printer that needs\n"
           "                  attention after this long (default 30)\n"
           "  -h, --help      show this text; OPERATION --help or help OPERATION: its own\n"
           "  -V, --version   show the version\n"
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
           "           (a journal line that cannot be written withholds its write)\n"
           "  3        the port given with --port cannot be used (no device, permission,\n"
           "           unidirectional, held by another program), or, for the screens, its\n"
           "           printer reports another model (see --force)\n"
           "  4        an operation found what it reports: a difference (eeprom diff), a\n"
           "           write that did not read back, a counter not cleared, another model\n"
           "  128+n    stopped by signal n (130 for Ctrl+C)\n"
           "\n"
           "Troubleshooting: the section \"Troubleshooting\" of\n"
           "  " VUDOVO_DOCDIR
           "/README.md;\n"
           "manual page: man vudovo-service.\n";
}

// Checks the form of the options and the first command word only. Whether an option suits the
// operation, or how many words follow it, is not examined, so "identify --clear" parses. An option
// given twice keeps its last value. `error` is written on failure only, and getopt_long may
// reorder the pointers in argv.
std::optional<Options> parse_options(int argc, char** argv, std::string& error) {
    // One option a line.
    // clang-format off
    static const option LONG_OPTIONS[] = {
        {"eeprom", required_argument, nullptr, 'e'},
        {"pages", required_argument, nullptr, 'p'},
        {"trace", required_argument, nullptr, 't'},
        {"port", required_argument, nullptr, 'P'},
        {"force", no_argument, nullptr, 'f'},
        {"list-ports", no_argument, nullptr, 'L'},
        {"json", no_argument, nullptr, 'j'},
        {"yes", no_argument, nullptr, 'y'},
        {"clear", no_argument, nullptr, 'c'},
        {"output", required_argument, nullptr, 'o'},
        {"only", required_argument, nullptr, 'O'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {"wait", required_argument, nullptr, 'W'},
        {"pace", required_argument, nullptr, 'A'},
        {"no-backup", no_argument, nullptr, 'B'},
        {"session", required_argument, nullptr, 'S'},
        {nullptr, 0, nullptr, 0},
    };
    // clang-format on
    Options o;
    optind = 0;  // 0, not 1: glibc then forgets a previous parse's place in its argv too
    // Keeps getopt from printing its own messages; the text goes to the caller through `error`
    // instead.
    opterr = 0;
    for (;;) {
        // getopt_long sets this only when it matches a long option, so it has to be reset each
        // round: -1 afterwards means a short option, which the empty-value message below relies
        // on.
        int index = -1;
        // A leading ':' tells a missing argument (':') from an unknown option ('?').
        int c = getopt_long(argc, argv, ":hVo:", LONG_OPTIONS, &index);
        if (c == -1) break;
        if (c == '?' || c == ':') {
            const std::string given = optind - 1 < argc ? argv[optind - 1] : "?";
            const bool is_long = given.rfind("--", 0) == 0;
            // For a short option the letter comes from optopt, since c holds only ':' or '?' here.
            const std::string name = is_long ? given.substr(0, given.find('='))
                                             : std::string("-") + static_cast<char>(optopt);
            // "--eeprom" as the last word gives "option '--eeprom' requires an argument", and a
            // lone "-x" gives "invalid option -- 'x'".
            if (c == ':')
                error = "option '" + name + "' requires an argument";
            else if (is_long)
                error = "unrecognized option '" + given + "'";
            else
                error = std::string("invalid option -- '") + static_cast<char>(optopt) + "'";
            return std::nullopt;
        }
        // optarg is null for options that take no value. Refusing "--trace=" here, for every
        // option with a value, lets an empty string in Options go on meaning that the option was
        // not given, and the cases below can use optarg unchecked.
        if (optarg != nullptr && optarg[0] == '\0') {
            error = index >= 0 ? std::string("empty value for --") + LONG_OPTIONS[index].name
                               : std::string("empty value for -") + static_cast<char>(c);
            return std::nullopt;
        }
        // The letters are the last column of LONG_OPTIONS. Only h, V and o are also in the short
        // option string, so one case serves both spellings of those, while "-e" is refused. A new
        // option needs a table row and a case here.
        switch (c) {
            case 'e':
                o.eeprom = optarg;
                break;
            case 'p':
                o.pages = optarg;
                break;
            case 't':
                o.trace = optarg;
                break;
            case 'P':
                o.port = optarg;
                break;
            case 'f':
                o.force = true;
                break;
            case 'L':
                o.list_ports = true;
                break;
            case 'j':
                o.json = true;
                break;
            case 'y':
                o.yes = true;
                break;
            case 'c':
                o.clear = true;
                break;
            case 'o':
                o.output = optarg;
                break;
            case 'O':
                o.only = optarg;
                break;
            case 'h':
                o.help = true;
                break;
            case 'V':
                o.version = true;
                break;
            case 'B':
                o.no_backup = true;
                break;
            case 'S':
                o.session = optarg;
                break;
            case 'A':
                o.pace = optarg;
                // Records that the option was present, because "--pace port" leaves the same text
                // in pace as the default does.
                o.pace_given = true;
                if (o.pace != "port" && o.pace != "program") {
                    error = "--pace takes port or program: " + o.pace;
                    return std::nullopt;
                }
                break;
            case 'W': {
                const std::string v = optarg;
                // Digits only, so "-5", "1.5" and "10s" are refused. The length limit keeps the
                // value at 99999 or less, and an empty value was refused above, so std::stoi can
                // neither overflow nor find nothing to convert. Leading zeros count towards the
                // limit: "00030" gives 30, "000030" is an error.
                if (v.size() > 5 || v.find_first_not_of("0123456789") != std::string::npos) {
                    error = "--wait takes whole seconds (0 to 99999): " + v;
                    return std::nullopt;
                }
                o.wait_s = std::stoi(v);
                // Tells "--wait 30" from the default of 30.
                o.wait_given = true;
                break;
            }
            // Reached only if a table row has no case of its own.
            default:
                error = "unrecognized option '" +
                        std::string(optind - 1 < argc ? argv[optind - 1] : "?") + "'";
                return std::nullopt;
        }
    }
    // glibc has by now moved the words that are not options behind the options (unless
    // POSIXLY_CORRECT is set), so "eeprom --json dump" leaves "eeprom" and "dump" here. Words
    // after "--" are taken as they are, even with a leading dash.
    for (int i = optind; i < argc; ++i) o.command.emplace_back(argv[i]);
    // The word itself is removed so that command[0] is the operation asked about: "help eeprom"
    // leaves just "eeprom". A bare "help" leaves an empty command, which skips the check below.
    if (!o.command.empty() && o.command[0] == "help") {
        o.help = o.help_word = true;
        o.command.erase(o.command.begin());
    }
    if (!o.command.empty()) {
        static const char* const OPERATIONS[] = {"identify", "counter", "eeprom", "undo",
                                                 "backups"};
        bool known = false;
        for (const char* op : OPERATIONS) known = known || o.command[0] == op;
        // "help help" still has "help" as its first word after the removal above and is let
        // through; "help bogus" is refused like "bogus" alone.
        if (!known && !(o.help_word && o.command[0] == "help")) {
            error = "unknown operation '" + o.command[0] + "'";
            return std::nullopt;
        }
    }
    return o;
}

// Compares the raw words and touches none of getopt's globals, so it can be called before
// parse_options or after it has failed. The program name at index 0 is skipped.
bool json_asked(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") return false;
        if (a == "--json") return true;
    }
    return false;
}

}  // namespace host
