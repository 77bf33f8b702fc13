#include "session/journal_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>

namespace session {

namespace {

// Turns journal text back into sessions. The file is cut into lines in fixed-size pieces, each
// line is parsed strictly into one write, and the write is folded into the record of its session.
// A line that breaks the form is counted and passed over, so one damaged line does not cost the
// rest. JournalSessions holds the state shared between lines and is used in order: all lines
// first, then finish, which moves the result out.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Two upper-case hexadecimal digits, as the journal writes a byte.
std::optional<int> hex_byte_of(const std::string& s) {
    // "2C" gives 2 * 16 + 12 = 44. Lower-case digits are refused.
    if (s.size() != 2) return std::nullopt;
    const int hi = hex_digit(s[0]), lo = hex_digit(s[1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    return hi * 16 + lo;
}

// A quoted field from `pos` (at its opening quote), the inverse of journal_quoted; `pos` left
// after the closing quote.
std::optional<std::string> unquoted(const std::string& line, std::size_t& pos) {
    std::string out;
    for (++pos; pos < line.size(); ++pos) {
        const char c = line[pos];
        if (c == '"') {
            ++pos;
            return out;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash as the last character has lost what it escaped, so the line is torn.
        if (++pos >= line.size()) return std::nullopt;
        if (line[pos] == '"' || line[pos] == '\\') {
            out += line[pos];
        } else if (line[pos] == 'x' && pos + 2 < line.size()) {
            const auto byte = hex_byte_of(line.substr(pos + 1, 2));
            if (!byte) return std::nullopt;
            out += static_cast<char>(*byte);
            // Steps onto the second digit, and the loop's own increment then passes it. For \x0A,
            // `pos` goes from the "x" to the "A".
            pos += 2;
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt;  // no closing quote: a torn line
}

}  // namespace

// Expects a time, then key=value fields, each after exactly one space. Unknown keys are accepted
// and ignored, but a doubled or trailing space refuses the whole line.
std::optional<JournalEntry> parse_journal_line(const std::string& line) {
    std::size_t pos = line.find(' ');
    if (pos == std::string::npos || pos == 0) return std::nullopt;
    JournalEntry e;
    e.time = line.substr(0, pos);
    std::map<std::string, std::string> fields;
    while (pos < line.size()) {
        if (line[pos] != ' ') return std::nullopt;
        ++pos;
        const std::size_t eq = line.find('=', pos);
        if (eq == std::string::npos) return std::nullopt;
        const std::string key = line.substr(pos, eq - pos);
        // A space inside the key means a word without "=" came before it: "foo port=x" gives the
        // key "foo port". A repeated key is refused too, as it would be unclear which value
        // counts.
        if (key.empty() || key.find(' ') != std::string::npos || fields.count(key))
            return std::nullopt;
        pos = eq + 1;
        std::string value;
        if (pos < line.size() && line[pos] == '"') {
            auto v = unquoted(line, pos);
            if (!v) return std::nullopt;
            value = std::move(*v);
        } else {
            // find gives npos, the largest value, when no space follows, so min then picks the
            // line's end.
            const std::size_t end = std::min(line.find(' ', pos), line.size());
            value = line.substr(pos, end - pos);
            pos = end;
        }
        fields.emplace(key, std::move(value));
    }
    auto field = [&](const char* key) -> const std::string* {
        const auto it = fields.find(key);
        return it == fields.end() ? nullptr : &it->second;
    };
    const std::string *session = field("session"), *port = field("port"), *device = field("device"),
                      *address = field("address"), *value = field("value");
    // These five fields are required; old, backup and undoes may be absent.
    if (!session || session->empty() || !port || !device || !address || !value) return std::nullopt;
    const auto a = hex_byte_of(*address), v = hex_byte_of(*value);
    if (!a || !v) return std::nullopt;
    e.session = *session;
    e.port = *port;
    e.device = *device;
    e.address = *a;
    e.value = *v;
    if (const std::string* old = field("old")) {
        e.old = hex_byte_of(*old);
        // A missing old value is allowed, but a malformed one refuses the line instead of passing
        // as missing.
        if (!e.old) return std::nullopt;
    }
    if (const std::string* backup = field("backup")) e.backup = *backup;
    if (const std::string* undoes = field("undoes")) e.undoes = *undoes;
    return e;
}

std::vector<JournalSession> journal_sessions(const std::vector<std::string>& lines, int& skipped) {
    std::vector<JournalSession> sessions;
    std::map<std::string, std::size_t> index;
    std::vector<bool> one_backup;  // every line of the session so far names its first's backup
    skipped = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        const auto e = parse_journal_line(lines[i]);
        if (!e) {
            ++skipped;
            continue;
        }
        auto [it, added] = index.emplace(e->session, sessions.size());
        if (added) {
            JournalSession s;
            s.id = e->session;
            s.port = e->port;
            s.backup = e->backup;
            s.undoes = e->undoes;
            sessions.push_back(std::move(s));
            one_backup.push_back(true);
        }
        JournalSession& s = sessions[it->second];
        if (e->backup.empty() || e->backup != s.backup) one_backup[it->second] = false;
        // The device ID the port gave may be followed by the model the printer named.
        s.device = e->device;
        ++s.writes;
        s.last_line = i;
        if (std::find(s.addresses.begin(), s.addresses.end(), e->address) == s.addresses.end())
            s.addresses.push_back(e->address);
    }
    for (std::size_t k = 0; k < sessions.size(); ++k) {
        std::sort(sessions[k].addresses.begin(), sessions[k].addresses.end());
        if (!one_backup[k]) sessions[k].backup.clear();
    }
    return sessions;
}

std::optional<std::string> read_journal_sessions(const std::string& path,
                                                 std::vector<JournalSession>& sessions,
                                                 int& skipped) {
    sessions.clear();
    skipped = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (errno == ENOENT) return std::nullopt;
        return "cannot read the EEPROM journal " + path + ": " + std::strerror(errno);
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(std::move(line));
    if (in.bad()) return "cannot read the EEPROM journal " + path;
    sessions = journal_sessions(lines, skipped);
    return std::nullopt;
}

}  // namespace session
