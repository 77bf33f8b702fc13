// SPDX-License-Identifier: MIT
// The command-line operations run in a session, and their help.
#pragma once

#include <string>

#include "host/options.h"
#include "operations/operations.h"
#include "session/session.h"

namespace host {

// Why the options cannot start the screens (an option of the operations only), or empty.
std::string screen_option_refusal(const Options& o);
// Why --list-ports cannot go with the rest of the command line (it takes no operation and none
// of the operations' or a session's options), or empty.
std::string list_ports_refusal(const Options& o);
// A run that ends before its operation could run: the message on stderr (with where the help
// is, for a command line that was not understood), and with --json the one document: the
// operation (null where none could be read), the port (null where the command line could not be
// read: nothing says which), an empty device, the status, the error and its reason. Returns the
// status.
int refuse(bool json, const std::string& operation, const std::string& port, int status,
           io::Reason reason, const std::string& message, bool try_help = false,
           bool unread = false);
// The session the options ask for, with the virtual printer's default files filled in.
session::SessionSettings session_settings(const Options& o);
// The request of the operation the options name, for a port ("" for the virtual printer).
operations::OperationRequest request_of(const Options& o, const std::string& port);
// Runs the operation on the session's LPT1; returns its exit status.
int run_operation(session::Session& session, const Options& o);
// --help, OPERATION --help, help OPERATION: the text on standard output; the exit status.
int help(const Options& o);

}  // namespace host
