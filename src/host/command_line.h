// The command-line operations run in a session, and their help.
#pragma once

#include <string>

#include "host/options.h"
#include "operations/operations.h"
#include "session/session.h"

namespace host {

// Why the options cannot start the screens (an option of the operations only), or empty.
std::string screen_option_refusal(const Options& o);
// The session the options ask for, with the virtual printer's default files filled in.
session::SessionSettings session_settings(const Options& o);
// The request of the operation the options name, for a port ("" for the virtual printer).
operations::OperationRequest request_of(const Options& o, const std::string& port);
// Runs the operation on the session's LPT1; returns its exit status.
int run_operation(session::Session& session, const Options& o);
// --help, OPERATION --help, help OPERATION: the text on standard output; the exit status.
int help(const Options& o);

}  // namespace host
