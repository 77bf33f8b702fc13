// SPDX-License-Identifier: MIT
// The standard streams as a command-line tool treats them: one the caller closed is held on
// /dev/null so that no file of the session takes its number, and what did not reach the reader
// of standard output is a failure.
#pragma once

namespace host {

// At the start, before anything is opened.
void hold_standard_streams();
// At the end: the exit status, made 2 where the results did not reach standard output.
// The exit status of a run whose standard output could not take what it printed (`err`).
int undelivered_status(int status, int err);
int delivered(int status, bool wrote_results);

}  // namespace host
