// SPDX-License-Identifier: MIT
// The operations' table for what is made or checked from it outside the program:
//   table_dump            the table as JSON, for the checks of the manual page and the schema:
//                         each option (spellings, argument, reach, whether the screens take
//                         it) and each operation (words, own options, whether it talks to a
//                         printer or writes, exit statuses, schema definition);
//   table_dump completion the bash completion, which completions/vudovo-service is.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "io/reason.h"
#include "operations/table.h"

namespace {

using namespace operations;

// The separator goes in by whether anything has been written yet, not by position, so an empty
// list gives an empty string and an empty word at the front leaves no separator behind it. With "
// | " between, the words form the pattern of a bash case arm: "-o" and "--out" give "-o | --out".
std::string join(const std::vector<std::string>& words, const char* between = " ") {
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : between) + w;
    return out;
}

// The short spelling, where there is one, comes first and the long one is always last.
// print_completion relies on that order when it takes back() as the long spelling.
std::vector<std::string> spellings(const OptionSpec& o) {
    std::vector<std::string> s;
    if (o.short_name != 0) s.push_back(std::string("-") + o.short_name);
    s.push_back(std::string("--") + o.long_name);
    return s;
}

// The set is a mask with one bit for each option id. The result follows the order of the options'
// table, so equal sets give equal text each time the script is made.
std::vector<std::string> spellings_of(OptionSet set) {
    std::vector<std::string> out;
    for (const OptionSpec& o : options_table()) {
        if ((set & bit(o.id)) == 0) continue;
        for (const std::string& s : spellings(o)) out.push_back(s);
    }
    return out;
}

// The filter is a plain function pointer, so the lambdas given to it cannot capture anything: each
// decides from the option alone.
std::vector<std::string> spellings_where(bool (*take)(const OptionSpec&)) {
    std::vector<std::string> out;
    for (const OptionSpec& o : options_table()) {
        if (!take(o)) continue;
        for (const std::string& s : spellings(o)) out.push_back(s);
    }
    return out;
}

// For a name of one word find gives npos, and substr then takes the whole name.
std::string first_word(const char* name) {
    const std::string n = name;
    return n.substr(0, n.find(' '));
}

// The bash completion: by position and by operation, offering only what the operation takes,
// file names where files go. Words as the user typed them: bash splits "--port=usb:1-2" at = and
// : (COMP_WORDBREAKS), and bash-completion's helpers, which load this file, join them back.
void print_completion() {
    std::vector<std::string> no_value, files, dirs, devices, words_cases, with_argument;
    for (const OptionSpec& o : options_table()) {
        // An option without an argument has no value to complete, and the word after it is a word
        // of its own, so it belongs in none of these lists.
        if (o.argument == nullptr) continue;
        // Collected before the options are sorted by kind, so that the options with a fixed choice
        // of values are in it too: the loop over the words typed must step over the value of every
        // one of them.
        for (const std::string& s : spellings(o)) with_argument.push_back(s);
        const std::string a = o.argument;
        // A reference to one of the four lists, so the push below lands in the right one. An
        // argument that is not a file, a directory or a device falls to no_value, whose arm offers
        // nothing.
        std::vector<std::string>& kind = a == "FILE"     ? files
                                         : a == "DIR"    ? dirs
                                         : a == "DEVICE" ? devices
                                                         : no_value;
        // An argument spelled as alternatives is its own list of offers: "a|b" becomes the words
        // "a b" in an arm of its own, under the long spelling. The continue keeps the option out
        // of no_value, whose arm stands earlier in the case and would return with no offer.
        if (a.find('|') != std::string::npos) {
            std::string values = a;
            for (char& c : values) c = c == '|' ? ' ' : c;
            words_cases.push_back("        " + spellings(o).back() +
                                  ")\n            _vudovo_offer \"" + values +
                                  "\"\n            return\n            ;;");
            continue;
        }
        for (const std::string& s : spellings(o)) kind.push_back(s);
    }
    std::vector<std::string> first_words, multi;
    for (const OperationSpec& op : operations_table()) {
        const std::string w = first_word(op.name);
        // Several operations may share a first word: "x one" and "x two" put x once in first_words
        // and once in multi. multi holds the words that need a second one before the operation is
        // known.
        if (std::find(first_words.begin(), first_words.end(), w) == first_words.end())
            first_words.push_back(w);
        if (std::strchr(op.name, ' ') != nullptr &&
            std::find(multi.begin(), multi.end(), w) == multi.end())
            multi.push_back(w);
    }
    // The fixed head of the script, up to the case on the word before the cursor. For "--port=us"
    // it sets prev to --port and cur to us, so both ways of giving a value meet the same arms. For
    // a word such as usb:1-2, colon becomes "usb:", the part bash leaves in place and an offer
    // must therefore drop.
    std::string out =
        "# SPDX-License-Identifier: MIT\n"
        "# bash completion for vudovo-service: by position and by operation, offering only what "
        "the\n# operation takes. Made from the operations' table by `table_dump completion` "
        "(scripts/\n# generate-completion.sh); a test checks that this file is what it makes.\n"
        "\n"
        "# COMPREPLY: the words of $1 that begin with $cur, one a line (a file name may hold "
        "blanks).\n"
        "_vudovo_offer() {\n"
        "    mapfile -t COMPREPLY < <(compgen -W \"$1\" -- \"$cur\")\n"
        "}\n"
        "# COMPREPLY: the files (-f) or directories (-d) whose names begin with $cur.\n"
        "_vudovo_files() {\n"
        "    compopt -o filenames 2>/dev/null\n"
        "    mapfile -t COMPREPLY < <(compgen \"$1\" -- \"$cur\")\n"
        "}\n"
        "\n"
        "_vudovo_service() {\n"
        "    local cur prev words cword\n"
        "    # The words as typed: --opt=value and usb:VID:PID one word each.\n"
        "    if declare -F _get_comp_words_by_ref >/dev/null; then\n"
        "        _get_comp_words_by_ref -n =: cur prev words cword\n"
        "    else\n"
        "        words=(\"${COMP_WORDS[@]}\")\n"
        "        cword=$COMP_CWORD\n"
        "        cur=${words[cword]}\n"
        "        prev=${words[cword - 1]}\n"
        "    fi\n"
        "    # --option=value: the value is completed as after --option.\n"
        "    if [[ $cur == --*=* ]]; then\n"
        "        prev=${cur%%=*}\n"
        "        cur=${cur#*=}\n"
        "    fi\n"
        "    # bash replaces only what follows the last : of the word: the offers lose what "
        "precedes it.\n"
        "    local colon=\"\"\n"
        "    [[ $cur == *:* ]] && colon=${cur%:*}:\n"
        "    case $prev in\n";
    // A bash case arm needs a pattern, so no_value, files, dirs and devices must each hold at
    // least one spelling, or the script does not parse.
    out += "        " + join(no_value, " | ") + ")\n            return\n            ;;\n";
    for (const std::string& c : words_cases) out += c + "\n";
    out += "        " + join(files, " | ") +
           ")\n            _vudovo_files -f\n            return\n            ;;\n";
    out += "        " + join(dirs, " | ") +
           ")\n            _vudovo_files -d\n            return\n            ;;\n";
    // The device files are looked up when the completion runs, not when the script is made. The
    // array expansion then takes the text in colon off the front of each offer; an empty colon
    // leaves the offers as they are.
    out += "        " + join(devices, " | ") +
           ")\n            _vudovo_offer \"usb $(compgen -G '/dev/parport[0-9]*' 2>/dev/null)\"\n"
           "            COMPREPLY=(\"${COMPREPLY[@]#\"$colon\"}\")\n"
           "            return\n            ;;\n";
    // Walks the finished words before the cursor. The arm for options with an argument must
    // precede "-*", since it also steps over the value: in "--port usb identify", usb is skipped
    // and identify becomes op. A "--port=..." word carries its value, so it only sets port and
    // falls through to the continue.
    out +=
        "    esac\n"
        "    # The operation so far, its file arguments, and whether a port was given.\n"
        "    local op=\"\" files=0 port=\"\" help=\"\" i w\n"
        "    for ((i = 1; i < cword; i++)); do\n"
        "        w=${words[i]}\n"
        "        case $w in\n"
        "            " +
        join(with_argument, " | ") +
        ")\n"
        "                [ \"$w\" = --port ] && port=1\n"
        "                ((i++))\n"
        "                continue\n"
        "                ;;\n"
        "            --list-ports) return ;;  # a run of its own: it takes nothing more\n"
        "            --port=*) port=1 ;&\n"
        "            -*) continue ;;\n"
        "        esac\n"
        "        if [ -z \"$op\" ] && [ \"$w\" = help ]; then\n"
        "            help=1\n"
        "        elif [ -z \"$op\" ]; then\n"
        "            op=$w\n";
    // The second word is added to op, which then no longer equals the first word alone, so the
    // word after it reaches the else and counts as a file. These branches must therefore stand
    // before that else.
    for (const std::string& m : multi)
        out += "        elif [ \"$op\" = " + m + " ]; then\n            op=\"" + m + " $w\"\n";
    out +=
        "        else\n"
        "            ((files++))\n"
        "        fi\n"
        "    done\n";
    // help is added by hand because the script treats it apart: it sets a flag and leaves op
    // empty, so the word after it is still read as an operation.
    const std::string operation_words = join(first_words) + " help";
    out += "    if [ -n \"$help\" ]; then\n";
    out += "        [ -z \"$op\" ] && _vudovo_offer \"" + operation_words + "\"\n";
    std::string subs_cases;
    // The second words are what follows the first word and its blank. A word in multi must not
    // also be an operation by itself: substr would then start past the end of the name and throw.
    for (const std::string& m : multi) {
        std::vector<std::string> subs;
        for (const OperationSpec& op : operations_table())
            if (first_word(op.name) == m) subs.push_back(std::string(op.name).substr(m.size() + 1));
        out += "        [ \"$op\" = " + m + " ] && _vudovo_offer \"" + join(subs) + "\"\n";
        // Kept aside and written after the help block, which ends in its own return. With only the
        // first word typed, the script offers the second words and returns before it comes to
        // options or files.
        subs_cases += "    if [ \"$op\" = " + m + " ]; then\n        _vudovo_offer \"" +
                      join(subs) + "\"\n        return\n    fi\n";
    }
    out += "        return\n    fi\n" + subs_cases;
    // Options that do not go with a port are left out here and added by the script itself when no
    // port was typed. Those that reach every operation are included, so an operation that talks to
    // a printer needs no second list for them.
    const std::vector<std::string> printer = spellings_where([](const OptionSpec& o) {
        return (o.reach == Reach::Printer && o.not_with_port == nullptr) || o.reach == Reach::Every;
    });
    const std::vector<std::string> virtual_only = spellings_where([](const OptionSpec& o) {
        return o.not_with_port != nullptr && o.reach == Reach::Printer;
    });
    const std::vector<std::string> port_only =
        spellings_where([](const OptionSpec& o) { return o.only_with_port != nullptr; });
    const std::vector<std::string> every =
        spellings_where([](const OptionSpec& o) { return o.reach == Reach::Every; });
    // Options that need a port are left out because a writing operation gets them through
    // $with_port, which is empty until a port is given.
    const std::vector<std::string> writes = spellings_where([](const OptionSpec& o) {
        return o.reach == Reach::Writes && o.only_with_port == nullptr;
    });
    // Before an operation: what the screens take, and what an operation may be given first
    // (vudovo-service --json --port usb identify).
    const std::vector<std::string> first = spellings_where([](const OptionSpec& o) {
        // The options that need a port are excluded here too: the arm for an empty op adds
        // $with_port after this list.
        return (o.screens || o.reach == Reach::Alone || o.reach == Reach::Anywhere ||
                o.reach == Reach::Every || o.reach == Reach::Printer) &&
               o.only_with_port == nullptr;
    });
    out += "    local printer=\"" + join(printer) + "\"\n";
    // Whether a port was given is known only while the user types, so the script carries both
    // lists and chooses between them when it runs.
    out += "    [ -z \"$port\" ] && printer=\"$printer " + join(virtual_only) + "\"\n";
    // What goes only with --port: offered once a port is given.
    out += "    local with_port=\"\"\n";
    out += "    [ -n \"$port\" ] && with_port=\"" + join(port_only) + "\"\n";
    out += "    local options\n    case $op in\n";
    out += "        \"\") options=\"" + join(first) + " $with_port\" ;;\n";
    // Conditions for one bash [[ ]] test, joined by ||. At least one operation must add to it,
    // since an empty [[ ]] is a syntax error.
    std::string file_positions;
    for (const OperationSpec& op : operations_table()) {
        std::vector<std::string> own = spellings_of(op.own);
        // A set that is not empty marks an operation that can write. $with_port goes in as text:
        // the shell expands it later, inside the double quotes of options=.
        if (op.writes_with != 0) {
            own.insert(own.end(), writes.begin(), writes.end());
            own.push_back("$with_port");
        }
        own.push_back("--help");
        // A blank in an unquoted case pattern is a syntax error in bash, so a name of two words is
        // quoted.
        const std::string name =
            std::strchr(op.name, ' ') ? "\"" + std::string(op.name) + "\"" : std::string(op.name);
        // $printer is again left for the shell to expand. It already holds the options for every
        // operation, which the silent list has to name itself.
        const std::string talking = join(std::vector<std::string>{"$printer", join(own)});
        const std::string silent = join(every) + " " + join(own);
        switch (op.talks) {
            case Talks::Always:
                out += "        " + name + ") options=\"" + talking + "\" ;;\n";
                break;
            case Talks::Never:
                out += "        " + name + ") options=\"" + silent + "\" ;;\n";
                break;
            // files counts the file words already finished before the cursor. With two of them the
            // operation does not talk to a printer, so the printer's options are no longer
            // offered.
            case Talks::UnlessTwoFiles:
                out += "        " + name +
                       ")\n            if [ \"$files\" -ge 2 ]; then options=\"" + silent +
                       "\"; else options=\"" + talking + "\"; fi ;;\n";
                break;
        }
        // Where a word is a file (a dump): the operations whose words are files.
        if (op.max_files > 0 && op.files_usage != nullptr &&
            std::string(op.files_usage).find("dump") != std::string::npos)
            file_positions += std::string(file_positions.empty() ? "" : " || ") + "($op == \"" +
                              op.name + "\" && $files -lt " + std::to_string(op.max_files) + ")";
    }
    // A word that is no known operation gets no offers at all.
    out += "        *) return ;;\n    esac\n";
    // The order decides: a word beginning with a dash is completed as an option even where a file
    // could stand. A file is offered only while files is below the operation's maximum, so with a
    // maximum of 2 at the first and second file but not at a third.
    out +=
        "    if [[ $cur == -* ]]; then\n"
        "        _vudovo_offer \"$options\"\n"
        "    elif [ -z \"$op\" ]; then\n"
        "        _vudovo_offer \"" +
        operation_words +
        "\"\n"
        "    elif [[ " +
        file_positions +
        " ]]; then\n"
        "        _vudovo_files -f\n"
        "    fi\n"
        "}\n"
        "complete -F _vudovo_service vudovo-service\n";
    // The text already ends in a newline. puts would add another, and the output would differ from
    // the completion file it is compared with.
    std::fputs(out.c_str(), stdout);
}

}  // namespace

// Only the single argument "completion" selects the script; any other command line prints the
// JSON.
int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "completion") == 0) {
        print_completion();
        return 0;
    }
    nlohmann::json options = nlohmann::json::array();
    // Starts from an explicit array so that an empty set is written as [] and not as null. The
    // long spelling comes first here, the other way round from spellings().
    auto names = [](OptionSet set) {
        nlohmann::json list = nlohmann::json::array();
        for (const OptionSpec& o : options_table()) {
            if ((set & bit(o.id)) == 0) continue;
            list.push_back(std::string("--") + o.long_name);
            if (o.short_name != 0) list.push_back(std::string("-") + o.short_name);
        }
        return list;
    };
    // Indexed by the numeric value of Reach, so the strings must stand in the order of its
    // enumerators, and a new enumerator needs its string here.
    constexpr const char* REACH[] = {"own", "printer", "writes", "every", "alone", "anywhere"};
    for (const OptionSpec& o : options_table()) {
        // A missing short name or argument is written as an empty string, so each option has the
        // same keys, all of them present. The two port flags say only that a restriction exists,
        // not its text.
        options.push_back({{"long", std::string("--") + o.long_name},
                           {"short", o.short_name != 0 ? std::string("-") + o.short_name : ""},
                           {"argument", o.argument != nullptr ? o.argument : ""},
                           {"reach", REACH[static_cast<int>(o.reach)]},
                           {"screens", o.screens},
                           {"virtual_only", o.not_with_port != nullptr},
                           {"port_only", o.only_with_port != nullptr}});
    }
    nlohmann::json operations = nlohmann::json::array();
    // Indexed by the value of Talks, under the same rule as REACH.
    constexpr const char* TALKS[] = {"always", "never", "unless-two-files"};
    for (const OperationSpec& op : operations_table()) {
        nlohmann::json statuses = nlohmann::json::array();
        for (const StatusSpec& s : op.statuses) statuses.push_back(s.status);
        operations.push_back({{"name", op.name},
                              {"min_files", op.min_files},
                              {"max_files", op.max_files},
                              {"own", names(op.own)},
                              {"talks", TALKS[static_cast<int>(op.talks)]},
                              {"writes_with", names(op.writes_with)},
                              {"statuses", statuses},
                              {"schema", op.schema}});
    }
    nlohmann::json reasons = nlohmann::json::array();
    for (const io::ReasonSpec& r : io::reasons_table())
        reasons.push_back({{"code", r.code}, {"meaning", r.meaning}});
    // nlohmann::json keeps the keys of an object sorted, so the output has operations before
    // options, whatever the order here.
    const nlohmann::json doc = {
        {"options", options}, {"operations", operations}, {"reasons", reasons}};
    // dump ends without a newline; puts adds it.
    std::puts(doc.dump(2).c_str());
    return 0;
}
