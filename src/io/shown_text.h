// SPDX-License-Identifier: MIT
// Outside text as a person reads it on a terminal or in a message: bytes from a printer, a cable,
// a file or the journal never reach the terminal as control sequences. Every surface (the status
// line, stdout and stderr, the JSON text) shows outside text through these; what they give is
// the same in every locale.
#pragma once

#include <string>

namespace io {

// Printable ASCII as it is; control bytes, backslashes and every byte above 7F as \xHH
// ("Caf\xC3\xA9"), in every locale.
std::string shown_text(const std::string& text);
// The user's home directory as ~ ("/home/tech/x" -> "~/x"), for the status line, where columns
// are few; other paths as they are.
std::string with_home_as_tilde(const std::string& path);
// A path for a message, whole and in single quotes: "'" + shown_text + "'".
std::string shown_path(const std::string& path);
// Outside text in a message, in double quotes: "\"" + shown_text + "\"".
std::string quoted(const std::string& text);
// A process's name as /proc/PID/comm gives it (any user may choose it): its first line, at most
// 64 bytes, as shown_text.
std::string shown_command(const std::string& comm);

}  // namespace io
