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

// A path with its middle components as "...", keeping the first and the last `keep`.
std::wstring shortened(const std::vector<std::wstring>& parts, std::size_t keep) {
    if (keep + 1 >= parts.size()) {
        std::wstring whole;
        for (std::size_t i = 0; i < parts.size(); ++i) whole += (i ? L"/" : L"") + parts[i];
        return whole;
    }
    std::wstring s = parts.front() + L"/" + ELLIPSIS;
    for (std::size_t i = parts.size() - keep; i < parts.size(); ++i) s += L"/" + parts[i];
    return s;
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
            out += L'?';
            state = std::mbstate_t{};
            ++i;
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

std::wstring fit_status(const StatusLine& line, const std::string& last_page, int width) {
    const std::wstring label = displayable(line.label);
    std::vector<std::wstring> names;
    std::vector<std::vector<std::wstring>> paths;
    std::vector<std::size_t> keep;
    for (const StatusFile& f : line.files) {
        names.push_back(displayable(f.name));
        paths.push_back(components(displayable(f.path)));
        keep.push_back(paths.back().size());
    }
    const std::wstring page = last_page.empty() ? L"" : L"  last page " + displayable(last_page);
    std::size_t shown = paths.size();  // files shown, from the first
    auto compose = [&] {
        std::wstring s = label;
        for (std::size_t i = 0; i < shown; ++i)
            s += L"  " + names[i] + L" " + shortened(paths[i], keep[i]);
        return s + page;
    };
    std::wstring text = compose();
    // Shorten the longest shown path by one component at a time until the line fits: keep[i]
    // last components after its first, from all of them down to one.
    auto next_keep = [&](std::size_t i) { return std::min(keep[i], paths[i].size() - 1) - 1; };
    while (columns_of(text) > width) {
        std::size_t longest = paths.size();
        int longest_columns = -1;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (paths[i].size() < 3 || next_keep(i) < 1) continue;
            const int c = columns_of(shortened(paths[i], keep[i]));
            if (c > longest_columns) {
                longest = i;
                longest_columns = c;
            }
        }
        if (longest == paths.size()) break;
        keep[longest] = next_keep(longest);
        text = compose();
    }
    // Still too wide: the files go, the last first, before the port and the last page are cut.
    while (columns_of(text) > width && shown > 0) {
        --shown;
        text = compose();
    }
    return cut_end(text, width);
}

std::wstring fit_notice(const std::string& notice, int width) {
    const std::wstring text = displayable(notice);
    if (columns_of(text) <= width) return text;
    const int room = width - static_cast<int>(ELLIPSIS.size());
    std::wstring out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = text.find(L' ', i);
        if (end == std::wstring::npos) end = text.size();
        const std::wstring word = text.substr(i, end - i);
        const std::wstring next = out.empty() ? word : out + L" " + word;
        if (columns_of(next) > room) break;
        out = next;
        i = end + 1;
    }
    if (out.empty()) return cut_end(text, width);  // a first word wider than the line
    return out + ELLIPSIS;
}

}  // namespace terminal
