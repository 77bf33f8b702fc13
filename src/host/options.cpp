// SPDX-License-Identifier: MIT
#include "host/options.h"

#include <getopt.h>

#include <cstdlib>
#include <filesystem>

#include "io/shown_text.h"

namespace host {

std::string installed_docdir() {
    // Where this executable's own install put the README: PREFIX/bin/vudovo-service has it in
    // PREFIX/share/doc/vudovo-service, whatever prefix the install was given. The build's
    // configured place where that is not so; none where neither has it (a build tree).
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    std::vector<std::string> places;
    if (!ec && exe.parent_path().filename() == VUDOVO_BINDIR_NAME)
        places.push_back((exe.parent_path().parent_path() / VUDOVO_DOCDIR_RELATIVE).string());
    places.push_back(VUDOVO_DOCDIR);
    for (const std::string& dir : places)
        if (std::filesystem::is_regular_file(dir + "/README.md", ec)) return dir;
    return {};
}

std::string usage_text() {
    return operations::usage_text(installed_docdir());
}

namespace {

// getopt's values of long options: LONG_BASE + the Option, clear of the short names' letters
// and of 1, which getopt gives an operand in the '-' mode.
constexpr int LONG_BASE = 256;

// getopt's table, made from the operations' table.
const std::vector<option>& long_options() {
    static const std::vector<option> table = [] {
        std::vector<option> t;
        for (const operations::OptionSpec& o : operations::options_table())
            t.push_back({o.long_name, o.argument != nullptr ? required_argument : no_argument,
                         nullptr, LONG_BASE + static_cast<int>(o.id)});
        t.push_back({nullptr, 0, nullptr, 0});
        return t;
    }();
    return table;
}

// getopt's short options: '-' first (every word in order, operands as option 1, whatever
// POSIXLY_CORRECT says: options may follow the operation's words), ':' (a missing argument told
// apart), then each short name.
const std::string& short_options() {
    static const std::string text = [] {
        std::string t = "-:";
        for (const operations::OptionSpec& o : operations::options_table()) {
            if (o.short_name == 0) continue;
            t += o.short_name;
            if (o.argument != nullptr) t += ':';
        }
        return t;
    }();
    return text;
}

// The Option a getopt result stands for: a long option's value, or a short name's.
std::optional<operations::Option> option_of(int c) {
    for (const operations::OptionSpec& o : operations::options_table()) {
        if (c == LONG_BASE + static_cast<int>(o.id) || (o.short_name != 0 && c == o.short_name))
            return o.id;
    }
    return std::nullopt;
}

// The long options whose names begin with `name` (an exact name alone where there is one), as
// getopt resolves an abbreviation.
std::vector<const operations::OptionSpec*> long_matches(const std::string& name) {
    std::vector<const operations::OptionSpec*> found;
    for (const operations::OptionSpec& o : operations::options_table()) {
        const std::string n = o.long_name;
        if (n == name) return {&o};
        if (n.rfind(name, 0) == 0) found.push_back(&o);
    }
    return found;
}

// What getopt refused, in its words (glibc's), the user's bytes shown as text.
std::string refusal(int c, const std::string& given, bool& json) {
    const bool is_long = given.rfind("--", 0) == 0;
    if (!is_long) {
        const std::string letter(1, static_cast<char>(optopt));
        return c == ':' ? "option requires an argument -- '" + io::shown_text(letter) + "'"
                        : "invalid option -- '" + io::shown_text(letter) + "'";
    }
    const std::size_t eq = given.find('=');
    const std::string name = given.substr(2, eq == std::string::npos ? eq : eq - 2);
    const auto found = long_matches(name);
    if (found.empty()) return "unrecognized option '" + io::shown_text(given) + "'";
    if (found.size() > 1) {
        std::string all;
        for (const auto* o : found) all += " '--" + std::string(o->long_name) + "'";
        return "option '" + io::shown_text(given) + "' is ambiguous; possibilities:" + all;
    }
    // One option, given a value it does not take or without the one it does: what was meant
    // is known, and a --json that is meant has its document.
    const std::string full = std::string("--") + found[0]->long_name;
    json = json || found[0]->id == operations::Option::Json;
    if (c == ':') return "option '" + full + "' requires an argument";
    return "option '" + full + "' doesn't allow an argument";
}

}  // namespace

std::optional<Options> parse_options(int argc, char** argv, std::string& error, bool* json) {
    Options o;
    bool json_meant = false;
    const auto fail = [&](std::string e) {
        error = std::move(e);
        if (json != nullptr) *json = json_meant;
        return std::nullopt;
    };
    optind = 0;  // 0, not 1: glibc then forgets a previous parse's place in its argv too
    opterr = 0;
    for (;;) {
        int index = -1;
        // A leading ':' tells a missing argument (':') from an unknown option ('?').
        int c = getopt_long(argc, argv, short_options().c_str(), long_options().data(), &index);
        if (c == -1) break;
        if (c == 1) {  // an operand, in its place among the options
            o.command.emplace_back(optarg);
            continue;
        }
        if (c == '?' || c == ':') {
            const std::string given = optind - 1 < argc ? argv[optind - 1] : "?";
            return fail(refusal(c, given, json_meant));
        }
        if (c == LONG_BASE + static_cast<int>(operations::Option::Json)) json_meant = true;
        if (optarg != nullptr && optarg[0] == '\0') {
            return fail(index >= 0 ? std::string("empty value for --") +
                                         long_options()[static_cast<std::size_t>(index)].name
                                   : std::string("empty value for -") + static_cast<char>(c));
        }
        const std::optional<operations::Option> given = option_of(c);
        if (!given) {
            return fail("unrecognized option '" +
                        io::shown_text(optind - 1 < argc ? argv[optind - 1] : "?") + "'");
        }
        o.given |= operations::bit(*given);
        using enum operations::Option;
        switch (*given) {
            case Eeprom:
                o.eeprom = optarg;
                break;
            case Pages:
                o.pages = optarg;
                break;
            case Trace:
                o.trace = optarg;
                break;
            case Port:
                o.port = optarg;
                break;
            case Force:
                o.force = true;
                break;
            case ListPorts:
                o.list_ports = true;
                break;
            case Json:
                o.json = true;
                break;
            case Yes:
                o.yes = true;
                break;
            case Clear:
                o.clear = true;
                break;
            case Output:
                o.output = optarg;
                break;
            case Only:
                o.only = optarg;
                break;
            case Help:
                o.help = true;
                break;
            case Version:
                o.version = true;
                break;
            case NoBackup:
                o.no_backup = true;
                break;
            case Session:
                o.session = optarg;
                break;
            case Printer:
                o.printer = optarg;
                break;
            case Since:
                o.since = optarg;
                break;
            case Pace:
                o.pace = optarg;
                if (o.pace != "port" && o.pace != "program")
                    return fail("--pace takes port or program: " + io::shown_text(o.pace));
                break;
            case Wait: {
                const std::string v = optarg;
                if (v.size() > 5 || v.find_first_not_of("0123456789") != std::string::npos)
                    return fail("--wait takes whole seconds (0 to 99999): " + io::shown_text(v));
                o.wait_s = std::stoi(v);
                break;
            }
        }
    }
    // After "--": operands only.
    for (int i = optind; i < argc; ++i) o.command.emplace_back(argv[i]);
    if (json != nullptr) *json = json_meant;
    if (!o.command.empty() && o.command[0] == "help") {
        o.help = o.help_word = true;
        o.command.erase(o.command.begin());
    }
    if (!o.command.empty()) {
        const bool known = operations::is_operation_word(o.command[0]);
        if (!known && !(o.help_word && o.command[0] == "help"))
            return fail("unknown operation '" + io::shown_text(o.command[0]) + "'");
    }
    return o;
}

}  // namespace host
