// SPDX-License-Identifier: MIT
#include "host/options.h"

#include <getopt.h>

#include <cstdlib>
#include <filesystem>

namespace host {

std::string usage_text() {
    return operations::usage_text(VUDOVO_DOCDIR);
}

namespace {

// getopt's table, made from the operations' table: each option's value is its Option.
const std::vector<option>& long_options() {
    static const std::vector<option> table = [] {
        std::vector<option> t;
        for (const operations::OptionSpec& o : operations::options_table())
            t.push_back({o.long_name, o.argument != nullptr ? required_argument : no_argument,
                         nullptr, static_cast<int>(o.id)});
        t.push_back({nullptr, 0, nullptr, 0});
        return t;
    }();
    return table;
}

// getopt's short options: ':' first (a missing argument told apart), then each short name.
const std::string& short_options() {
    static const std::string text = [] {
        std::string t = ":";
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
        if (c == static_cast<int>(o.id) || (o.short_name != 0 && c == o.short_name)) return o.id;
    }
    return std::nullopt;
}

}  // namespace

std::optional<Options> parse_options(int argc, char** argv, std::string& error) {
    Options o;
    optind = 0;  // 0, not 1: glibc then forgets a previous parse's place in its argv too
    opterr = 0;
    for (;;) {
        int index = -1;
        // A leading ':' tells a missing argument (':') from an unknown option ('?').
        int c = getopt_long(argc, argv, short_options().c_str(), long_options().data(), &index);
        if (c == -1) break;
        if (c == '?' || c == ':') {
            const std::string given = optind - 1 < argc ? argv[optind - 1] : "?";
            const bool is_long = given.rfind("--", 0) == 0;
            const std::string name = is_long ? given.substr(0, given.find('='))
                                             : std::string("-") + static_cast<char>(optopt);
            if (c == ':')
                error = "option '" + name + "' requires an argument";
            else if (is_long)
                error = "unrecognized option '" + given + "'";
            else
                error = std::string("invalid option -- '") + static_cast<char>(optopt) + "'";
            return std::nullopt;
        }
        if (optarg != nullptr && optarg[0] == '\0') {
            error = index >= 0 ? std::string("empty value for --") +
                                     long_options()[static_cast<std::size_t>(index)].name
                               : std::string("empty value for -") + static_cast<char>(c);
            return std::nullopt;
        }
        const std::optional<operations::Option> given = option_of(c);
        if (!given) {
            error = "unrecognized option '" +
                    std::string(optind - 1 < argc ? argv[optind - 1] : "?") + "'";
            return std::nullopt;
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
                if (o.pace != "port" && o.pace != "program") {
                    error = "--pace takes port or program: " + o.pace;
                    return std::nullopt;
                }
                break;
            case Wait: {
                const std::string v = optarg;
                if (v.size() > 5 || v.find_first_not_of("0123456789") != std::string::npos) {
                    error = "--wait takes whole seconds (0 to 99999): " + v;
                    return std::nullopt;
                }
                o.wait_s = std::stoi(v);
                break;
            }
        }
    }
    for (int i = optind; i < argc; ++i) o.command.emplace_back(argv[i]);
    if (!o.command.empty() && o.command[0] == "help") {
        o.help = o.help_word = true;
        o.command.erase(o.command.begin());
    }
    if (!o.command.empty()) {
        const bool known = operations::is_operation_word(o.command[0]);
        if (!known && !(o.help_word && o.command[0] == "help")) {
            error = "unknown operation '" + o.command[0] + "'";
            return std::nullopt;
        }
    }
    return o;
}

bool json_asked(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") return false;
        if (a == "--json") return true;
    }
    return false;
}

}  // namespace host
