// SPDX-License-Identifier: MIT
#include "operations/report_html.h"

#include <cctype>
#include <cstdio>
#include <map>

#include "commands/frames.h"
#include "io/trace.h"
#include "service/service.h"

namespace operations {

namespace {

// The code point at `at` (advanced past it), or U+FFFD for a byte that starts no UTF-8 sequence.
char32_t next_code_point(std::string_view s, std::size_t& at) {
    const auto b = static_cast<unsigned char>(s[at++]);
    if (b < 0x80) return b;
    const int more = b >= 0xF0 && b < 0xF5 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : -1;
    if (more < 0 || at + static_cast<std::size_t>(more) > s.size()) return 0xFFFD;
    char32_t c = b & (0x3F >> more);
    for (int i = 0; i < more; ++i) {
        const auto n = static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
        if ((n & 0xC0) != 0x80) return 0xFFFD;
        c = (c << 6) | (n & 0x3F);
    }
    at += static_cast<std::size_t>(more);
    // Over-long forms and surrogates are no characters.
    if ((more == 2 && c < 0x800) || (more == 3 && (c < 0x10000 || c > 0x10FFFF)) ||
        (c >= 0xD800 && c <= 0xDFFF))
        return 0xFFFD;
    return c;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

const char* PAGE_STYLE =
    "@page{size:A4;margin:12mm}"
    "body{font-family:'DejaVu Sans',Arial,sans-serif;font-size:9pt;color:#000;margin:0}"
    "h1{font-size:15pt;margin:0 0 2mm}"
    "h2{font-size:11pt;margin:4mm 0 1mm}"
    "table{border-collapse:collapse;width:100%}"
    "th,td{border:0.3mm solid #444;padding:0.4mm 1.5mm;text-align:left;vertical-align:top}"
    "th{background:#e8e8e8}"
    "td.n{font-family:'DejaVu Sans Mono',monospace}"
    ".facts td:first-child{width:32mm;font-weight:bold}"
    "figure{margin:2mm 0 0;text-align:center;page-break-inside:avoid}"
    "figure img{max-width:100%;max-height:95mm;border:0.3mm solid #888}"
    "figcaption{font-size:8pt;color:#333}"
    ".end{font-weight:bold}";

}  // namespace

std::string html_escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const char32_t c = next_code_point(text, at);
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) continue;  // controls: C0, DEL, C1
        if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) continue;
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                append_utf8(out, c);
        }
    }
    return out;
}

std::string base64(std::string_view bytes) {
    static constexpr char ALPHABET[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                           static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += ALPHABET[v >> 18];
        out += ALPHABET[(v >> 12) & 63];
        out += ALPHABET[(v >> 6) & 63];
        out += ALPHABET[v & 63];
    }
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += ALPHABET[v >> 18];
        out += ALPHABET[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? ALPHABET[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::vector<SettingChange> setting_changes(const records::SessionRecord& s) {
    // Per name, in the order first written: each address's byte before its first write and
    // after its last.
    struct Bytes {
        std::map<int, std::optional<int>> before;
        std::map<int, int> after;
    };
    std::vector<std::string> order;
    std::map<std::string, Bytes> by_name;
    for (const records::WriteRow& w : s.writes) {
        const std::string name = w.name.empty() ? "address " + io::hex_byte(w.address) : w.name;
        auto [it, added] = by_name.try_emplace(name);
        if (added) order.push_back(name);
        if (!it->second.before.count(w.address)) it->second.before[w.address] = w.old;
        it->second.after[w.address] = w.value;
    }
    std::vector<SettingChange> out;
    for (const std::string& name : order) {
        const Bytes& b = by_name[name];
        SettingChange c{name, "", "", ""};
        for (const auto& [a, v] : b.after) {
            c.addresses += (c.addresses.empty() ? "" : ",") + io::hex_byte(a);
            const auto& old = b.before.at(a);
            c.before +=
                (c.before.empty() ? "" : " ") + (old ? io::hex_byte(*old) : std::string("?"));
            c.after += (c.after.empty() ? "" : " ") + io::hex_byte(v);
        }
        if (name == "destination" && b.after.size() == 1) {
            const auto& old = b.before.begin()->second;
            c.before = old ? vudovo::market_destination_name(*old) : "?";
            c.after = vudovo::market_destination_name(b.after.begin()->second);
        }
        out.push_back(c);
    }
    return out;
}

std::string report_html(const records::SessionRecord& s, std::string_view page_png,
                        const std::string& page_file) {
    const auto e = [](const std::string& t) { return html_escaped(t); };
    std::string h =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "img-src data:; style-src 'unsafe-inline'\">"
        "<title>Service report " +
        e(s.id) + "</title><style>" + PAGE_STYLE + "</style></head><body>\n";
    h += "<h1>Service report: Revur VUDOVO 710</h1>\n<table class=\"facts\">\n";
    auto fact = [&](const char* what, const std::string& value) {
        if (!value.empty())
            h += "<tr><td>" + std::string(what) + "</td><td>" + e(value) + "</td></tr>\n";
    };
    fact("Printer", records::printer_name(s.model, s.device));
    fact("Device ID", records::device_id_beside(s.model, s.device));
    fact("Serial", s.serial);
    fact("Port", s.port);
    fact("Session", s.id);
    fact("Began (UTC)", s.started);
    fact("Ended (UTC)", s.ended.empty() || records::session_end(s) == records::SessionEnd::Imported
                            ? records::end_words(s)
                            : s.ended);
    fact("Done", records::session_summary(s));
    if (s.counter_before || s.counter_after)
        fact("Waste ink counter",
             (s.counter_before ? std::to_string(*s.counter_before) : std::string("?")) +
                 " before, " +
                 (s.counter_after ? std::to_string(*s.counter_after) : std::string("?")) +
                 " after");
    fact("Backup", s.backup);
    h += "</table>\n";
    const auto changes = setting_changes(s);
    h += "<h2>Settings changed</h2>\n";
    if (changes.empty()) {
        h += "<p>None: the session wrote nothing to the printer's EEPROM.</p>\n";
    } else {
        h += "<table><tr><th>Setting</th><th>Address</th><th>Before</th><th>After</th></tr>\n";
        for (const SettingChange& c : changes)
            h += "<tr><td>" + e(c.name) + "</td><td class=\"n\">" + e(c.addresses) +
                 "</td><td class=\"n\">" + e(c.before) + "</td><td class=\"n\">" + e(c.after) +
                 "</td></tr>\n";
        h += "</table>\n";
    }
    if (!s.actions.empty()) {
        h += "<h2>Commands</h2>\n<table><tr><th>Command</th><th>Time (UTC)</th></tr>\n";
        for (const records::ActionRow& a : s.actions)
            h += "<tr><td>" + e(a.kind) + "</td><td>" + e(a.time) + "</td></tr>\n";
        h += "</table>\n";
    }
    h += "<h2>How it ended</h2>\n<p class=\"end\">";
    if (records::session_end(s) == records::SessionEnd::Imported ||
        records::session_end(s) == records::SessionEnd::NotRecorded) {
        std::string words = records::end_words(s);
        words[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(words[0])));
        h += words + ".";
    } else
        h += (*s.status == 0 ? std::string("Completed") : "Status " + std::to_string(*s.status)) +
             (s.signal ? " (stopped by signal " + std::to_string(*s.signal) + ")" : "") +
             (s.reason.empty() || s.reason == "done" ? "" : ": " + e(s.reason));
    h += "</p>\n";
    if (!page_png.empty()) {
        h += "<figure><img alt=\"The page the session printed\" src=\"data:image/png;base64," +
             base64(page_png) + "\"><figcaption>The last page printed: " + e(page_file) +
             "</figcaption></figure>\n";
    }
    h += "</body></html>\n";
    return h;
}

}  // namespace operations
