// SPDX-License-Identifier: MIT
#include "records/journal_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "io/shown_text.h"
#include "io/trace.h"
#include "records/eeprom_map.h"

namespace records {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Two upper-case hexadecimal digits, as the journal writes a byte.
std::optional<int> hex_byte_of(const std::string& s) {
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
        if (++pos >= line.size()) return std::nullopt;
        if (line[pos] == '"' || line[pos] == '\\') {
            out += line[pos];
        } else if (line[pos] == 'x' && pos + 2 < line.size()) {
            const auto byte = hex_byte_of(line.substr(pos + 1, 2));
            if (!byte) return std::nullopt;
            out += static_cast<char>(*byte);
            pos += 2;
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt;  // no closing quote: a torn line
}

}  // namespace

std::string journal_quoted(const std::string& text) {
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c >= 0x7F) {
            out += "\\x" + io::hex_byte(c);
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

std::string journal_line(const JournalEntry& e) {
    const std::string name = eeprom_address_name(e.address);
    std::string s = e.time + " session=" + e.session + " port=" + journal_quoted(e.port) +
                    " device=" + journal_quoted(e.device) + " address=" + io::hex_byte(e.address) +
                    " name=" + (name.empty() ? "-" : name) + " value=" + io::hex_byte(e.value);
    if (e.old) s += " old=" + io::hex_byte(*e.old);
    if (!e.backup.empty()) s += " backup=" + journal_quoted(e.backup);
    if (!e.undoes.empty()) s += " undoes=" + journal_quoted(e.undoes);
    return s;
}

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
        if (key.empty() || key.find(' ') != std::string::npos || fields.count(key))
            return std::nullopt;
        pos = eq + 1;
        std::string value;
        if (pos < line.size() && line[pos] == '"') {
            auto v = unquoted(line, pos);
            if (!v) return std::nullopt;
            value = std::move(*v);
        } else {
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
        if (!e.old) return std::nullopt;
    }
    if (const std::string* backup = field("backup")) e.backup = *backup;
    if (const std::string* undoes = field("undoes")) e.undoes = *undoes;
    return e;
}

void JournalSessions::add(const std::string& line) {
    const auto e = line.size() > MAX_LINE || line.empty() ? std::nullopt : parse_journal_line(line);
    if (!e) {
        skipped_ += !line.empty();
        ++line_;
        return;
    }
    add(*e);
}

void JournalSessions::add(const JournalEntry& entry) {
    const std::size_t at = line_++;
    const JournalEntry* e = &entry;
    if (port_seen_.insert(e->port).second) ports_.push_back(e->port);
    auto [it, added] = index_.emplace(e->session, NOT_KEPT);
    if (added && (!keep_ || keep_(*e))) {
        it->second = sessions_.size();
        JournalSession s;
        s.id = e->session;
        s.port = e->port;
        s.backup = e->backup;
        s.undoes = e->undoes;
        sessions_.push_back(std::move(s));
        one_backup_.push_back(true);
    }
    if (it->second == NOT_KEPT) return;
    JournalSession& s = sessions_[it->second];
    if (e->port != s.port || e->duplicate) s.duplicate = true;
    if (e->backup.empty() || e->backup != s.backup) one_backup_[it->second] = false;
    // The device ID the port gave, and the model beside it (the ID's, or the printer's own).
    s.device = e->device;
    s.model = e->model;
    ++s.writes;
    s.last_line = at;
    if (std::find(s.addresses.begin(), s.addresses.end(), e->address) == s.addresses.end()) {
        s.addresses.push_back(e->address);
        if (e->old) s.first_old.emplace_back(e->address, *e->old);
    }
    if (!e->old) s.old_missing = true;
}

std::vector<JournalSession> JournalSessions::finish() {
    for (std::size_t k = 0; k < sessions_.size(); ++k) {
        std::sort(sessions_[k].addresses.begin(), sessions_[k].addresses.end());
        std::sort(sessions_[k].first_old.begin(), sessions_[k].first_old.end());
        if (!one_backup_[k]) sessions_[k].backup.clear();
    }
    return std::move(sessions_);
}

std::vector<JournalSession> journal_sessions(const std::vector<std::string>& lines, int& skipped) {
    JournalSessions sessions;
    for (const std::string& line : lines) sessions.add(line);
    skipped = sessions.skipped();
    return sessions.finish();
}

}  // namespace records
