// SPDX-License-Identifier: MIT
#include "terminal/status_line.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>

namespace terminal {

namespace {

const std::wstring ELLIPSIS = L"...";

// The text cut to `width` columns, "..." in the last three where it was cut.
std::wstring cut_end(const std::wstring& text, int width) {
    if (columns_of(text) <= width) return text;
    if (width <= 0) return {};
    const bool room_for_mark = width > static_cast<int>(ELLIPSIS.size());
    const int keep = room_for_mark ? width - static_cast<int>(ELLIPSIS.size()) : width;
    std::wstring out;
    int used = 0;
    for (const wchar_t c : text) {
        const int w = std::max(0, ::wcwidth(c));
        if (used + w > keep) break;
        out += c;
        used += w;
    }
    return room_for_mark ? out + ELLIPSIS : out;
}

std::vector<std::wstring> components(const std::wstring& path) {
    std::vector<std::wstring> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find(L'/', start);
        parts.push_back(path.substr(start, slash == std::wstring::npos ? slash : slash - start));
        if (slash == std::wstring::npos) break;
        start = slash + 1;
    }
    return parts;
}

// A path as its components and their columns, to be shortened inside itself: the first
// component, "...", and the last `keep`.
struct Path {
    std::vector<std::wstring> parts;
    std::vector<int> columns;  // of each part
    int all = 0;               // columns of the whole path
    int tail = 0;              // columns of the last `keep` parts and their slashes
    std::size_t keep = 0;      // parts kept after the first; parts.size() - 1: the whole path

    explicit Path(const std::wstring& path) : parts(components(path)) {
        for (const std::wstring& p : parts) columns.push_back(columns_of(p));
        for (int c : columns) all += c;
        all += static_cast<int>(parts.size()) - 1;
        keep = parts.size() - 1;
        tail = all - columns.front();  // its slashes with it
    }
    bool whole() const { return keep + 1 >= parts.size(); }
    int width() const {
        return whole() ? all : columns.front() + 1 + static_cast<int>(ELLIPSIS.size()) + tail;
    }
    bool can_shorten() const { return parts.size() >= 3 && keep >= 2; }
    // One part fewer kept, down to the last alone; false when it cannot be shortened more.
    bool shorten() {
        if (!can_shorten()) return false;
        // The tail loses its first part and that part's slash.
        tail -= columns[parts.size() - keep] + 1;
        --keep;
        return true;
    }
    std::wstring text() const {
        if (whole()) {
            std::wstring s;
            for (std::size_t i = 0; i < parts.size(); ++i) s += (i ? L"/" : L"") + parts[i];
            return s;
        }
        std::wstring s = parts.front() + L"/" + ELLIPSIS;
        for (std::size_t i = parts.size() - keep; i < parts.size(); ++i) s += L"/" + parts[i];
        return s;
    }
};

// The leading bytes of a UTF-8 sequence that a locale cannot read, one character: how many.
std::size_t utf8_sequence(const std::string& text, std::size_t i) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t n = b >= 0xF0 && b <= 0xF4  ? 4
                          : b >= 0xE0             ? 3
                          : b >= 0xC2 && b < 0xE0 ? 2
                                                  : 1;
    if (n == 1 || i + n > text.size()) return 1;
    for (std::size_t k = 1; k < n; ++k) {
        const auto c = static_cast<unsigned char>(text[i + k]);
        if (c < 0x80 || c > 0xBF) return 1;
    }
    return n;
}

}  // namespace

std::wstring displayable(const std::string& text) {
    std::wstring out;
    std::mbstate_t state{};
    std::size_t i = 0;
    while (i < text.size()) {
        wchar_t wc = 0;
        const std::size_t n = std::mbrtowc(&wc, text.data() + i, text.size() - i, &state);
        if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2) || n == 0) {
            // A character the locale cannot read is one '?', however many bytes it has.
            out += L'?';
            state = std::mbstate_t{};
            i += utf8_sequence(text, i);
            continue;
        }
        out += std::iswprint(static_cast<wint_t>(wc)) ? wc : L'?';
        i += n;
    }
    return out;
}

int columns_of(const std::wstring& text) {
    int n = 0;
    for (const wchar_t c : text) n += std::max(0, ::wcwidth(c));
    return n;
}

std::wstring fit_status(const StatusLine& line, const std::string& page_text, int width) {
    const std::wstring label = displayable(line.label);
    std::vector<std::wstring> names;
    std::vector<Path> paths;
    for (const StatusFile& f : line.files) {
        names.push_back(displayable(f.name));
        paths.emplace_back(displayable(f.path));
    }
    const std::wstring page = page_text.empty() ? L"" : L"  " + displayable(page_text);
    // The line's columns kept as they change, so that shortening is linear in the components.
    auto file_columns = [&](std::size_t i) {
        return 2 + columns_of(names[i]) + 1 + paths[i].width();
    };
    int total = columns_of(label) + columns_of(page);
    for (std::size_t i = 0; i < paths.size(); ++i) total += file_columns(i);
    // Shorten the longest shown path by one component at a time until the line fits: its last
    // components after its first, from all of them down to one.
    while (total > width) {
        std::size_t longest = paths.size();
        int longest_columns = -1;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (!paths[i].can_shorten()) continue;
            if (paths[i].width() > longest_columns) {
                longest = i;
                longest_columns = paths[i].width();
            }
        }
        if (longest == paths.size()) break;
        total -= file_columns(longest);
        paths[longest].shorten();
        total += file_columns(longest);
    }
    // Still too wide: the files go, the last first, before the port and the last page are cut.
    std::size_t shown = paths.size();
    while (total > width && shown > 0) {
        --shown;
        total -= file_columns(shown);
    }
    std::wstring text = label;
    for (std::size_t i = 0; i < shown; ++i) text += L"  " + names[i] + L" " + paths[i].text();
    return cut_end(text + page, width);
}

std::wstring fit_notice(const io::Notice& notice, int width) {
    if (notice.forms.empty()) return {};
    for (std::size_t i = 0; i + 1 < notice.forms.size(); ++i) {
        const std::wstring form = displayable(notice.forms[i]);
        if (columns_of(form) <= width) return form;
    }
    const std::wstring text = displayable(notice.forms.back());
    if (columns_of(text) <= width) return text;
    const int room = width - static_cast<int>(ELLIPSIS.size());
    // Whole words from the start, their columns counted as they are added.
    std::size_t end_of_fit = 0;  // where the words that fit end
    int used = 0;
    bool first = true;  // a word before this one, if only an empty one, has a blank after it
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = text.find(L' ', i);
        if (end == std::wstring::npos) end = text.size();
        const int word = columns_of(text.substr(i, end - i));
        const int next = used + (first ? 0 : 1) + word;
        if (next > room) break;
        used = next;
        end_of_fit = end;
        first = false;
        i = end + 1;
    }
    if (end_of_fit == 0) return cut_end(text, width);  // a first word wider than the line
    return text.substr(0, end_of_fit) + ELLIPSIS;
}

std::pair<int, int> longest_blank_run(const std::vector<bool>& blank) {
    std::pair<int, int> best{0, 0};
    int start = 0;
    for (int i = 0; i <= static_cast<int>(blank.size()); ++i) {
        if (i < static_cast<int>(blank.size()) && blank[static_cast<std::size_t>(i)]) continue;
        if (i - start > best.second) best = {start, i - start};
        start = i + 1;
    }
    return best;
}

namespace {

// Words of `text` as lines of at most `width` columns; a word wider than that is cut.
std::vector<std::string> wrapped(const std::string& text, int width) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = text.find(' ', i);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(i, end - i);
        i = end + 1;
        while (static_cast<int>(word.size()) > width) {  // no room for it whole
            if (!line.empty()) lines.push_back(line);
            lines.push_back(word.substr(0, static_cast<std::size_t>(width)));
            word.erase(0, static_cast<std::size_t>(width));
            line.clear();
        }
        if (word.empty()) continue;
        if (line.empty())
            line = word;
        else if (static_cast<int>(line.size() + 1 + word.size()) <= width)
            line += " " + word;
        else {
            lines.push_back(line);
            line = word;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

}  // namespace

std::vector<std::string> too_small_lines(int columns, int rows, const std::string& wait) {
    if (columns <= 0 || rows <= 0) return {};
    const std::string size = std::to_string(columns) + "x" + std::to_string(rows);
    // The way out first, then what the program waits for, then the size: a terminal too small
    // for all of it shows the most needed.
    const std::string way_out = wait.empty()    ? "Ctrl+C to leave."
                                : columns >= 40 ? "Ctrl+C to leave; Esc ends the wait."
                                                : "Ctrl+C to leave. Esc: end the wait.";
    std::string message = "The terminal is " + size +
                          "; vudovo-service needs 80x25 (80x26 with its status line). "
                          "Make it larger.";
    if (wait.empty()) message += " Printer work under way goes on.";
    std::vector<std::string> lines;
    for (const std::string& part : {way_out, wait, message}) {
        if (part.empty()) continue;
        for (const std::string& l : wrapped(part, columns)) {
            if (static_cast<int>(lines.size()) >= rows) return lines;
            lines.push_back(l);
        }
    }
    return lines;
}

}  // namespace terminal
