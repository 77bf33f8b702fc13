// SPDX-License-Identifier: MIT
// The printable service report of one session: one self-contained HTML page for A4 (inline
// style, the check page as a data URI), every text of the record escaped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "records/reading.h"

namespace operations {

// Text as HTML shows it, in an element or an attribute: & < > " ' as character references, and
// every control character (C0, DEL, C1) and bidirectional override left out, as on a terminal.
std::string html_escaped(std::string_view text);
// RFC 4648 base64, for a data URI.
std::string base64(std::string_view bytes);

// One setting the session changed, by its name in the EEPROM map, with what it held before and
// after as a technician reads it ("15261" for the counter, "World" for the destination, hex bytes
// otherwise; "?" where the record has no byte before).
struct SettingChange {
    std::string name, addresses, before, after;
};
std::vector<SettingChange> setting_changes(const records::SessionRecord& session);

// The report. `page_png` is the last page the session printed (its PNG bytes), or empty.
std::string report_html(const records::SessionRecord& session, std::string_view page_png,
                        const std::string& page_file);

}  // namespace operations
