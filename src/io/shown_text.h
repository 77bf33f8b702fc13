// SPDX-License-Identifier: MIT
// Outside text as a person reads it on a terminal or in a message: bytes from a printer, a cable,
// a file or the journal never reach the terminal as control sequences, and paths under the home
// directory read as ~. Every surface (the status line, stdout and stderr, the JSON text) shows
// outside text through these; they depend on nothing but the C library and the locale.
#pragma once

#include <string>

namespace io {

// Control bytes (C0 and C1), backslashes, bidirectional embeddings, overrides and isolates, and
// bytes that are not a printable character of the locale's set as \xHH; a printable character
// of the set is kept whole.
std::string shown_text(const std::string& text);
// The user's home directory as ~ ("/home/tech/x" -> "~/x"); other paths as they are.
std::string with_home_as_tilde(const std::string& path);
// A path for a message: with_home_as_tilde, then shown_text.
std::string shown_path(const std::string& path);
// Outside text in a message, in double quotes: "\"" + shown_text + "\"".
std::string quoted(const std::string& text);
// A process's name as /proc/PID/comm gives it (any user may choose it): its first line, at most
// 64 bytes, as shown_text.
std::string shown_command(const std::string& comm);

}  // namespace io
