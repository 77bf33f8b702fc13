// SPDX-License-Identifier: MIT
// A message for the status line with the shorter forms of it that a narrow line takes, the
// longest first: the first form that fits is shown, the last cut between words where none does.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace io {

struct Notice {
    std::vector<std::string> forms;

    Notice() = default;
    // One form: a text with no shorter way of saying it.
    Notice(std::string text) { forms.push_back(std::move(text)); }  // NOLINT: a text is one
    Notice(const char* text) : Notice(std::string(text)) {}         // NOLINT
    Notice(std::initializer_list<std::string> all) : forms(all) {}
    bool empty() const { return forms.empty() || forms.front().empty(); }
    // The whole text, as a log or stderr says it.
    const std::string& text() const {
        static const std::string none;
        return forms.empty() ? none : forms.front();
    }
    bool operator==(const Notice&) const = default;
};

}  // namespace io
