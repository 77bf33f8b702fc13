// SPDX-License-Identifier: MIT
// Fuzzes the command line and the environment as the program takes them before any port is
// opened: the options, the operation's words and the checks of its request, the state directory
// from XDG_STATE_HOME and HOME, and the checks of the session's paths against each other.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/options.h"
#include "io/paths.h"
#include "session/session.h"
#include "session/state_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // NUL-separated: XDG_STATE_HOME, HOME, then the arguments.
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            parts.emplace_back();
        else
            parts.back() += static_cast<char>(data[i]);
    }
    while (parts.size() < 2) parts.emplace_back();
    ::setenv("XDG_STATE_HOME", parts[0].c_str(), 1);
    ::setenv("HOME", parts[1].c_str(), 1);
    std::vector<char*> argv{const_cast<char*>("vudovo-service")};
    for (std::size_t i = 2; i < parts.size() && argv.size() < 64; ++i)
        argv.push_back(parts[i].data());
    argv.push_back(nullptr);
    const std::string state = session::default_state_directory();
    if (state.empty() || state.back() == '/') __builtin_trap();
    std::string error;
    const auto options = host::parse_options(static_cast<int>(argv.size()) - 1, argv.data(), error);
    if (!options) {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    host::screen_option_refusal(*options);
    const auto settings = host::session_settings(*options);
    session::conflicting_paths(settings, {{"the service record", session::record_path()}},
                               session::backup_directory());
    if (!settings.trace.empty() && settings.trace != "-" &&
        !io::path_inside(settings.trace, settings.trace))
        __builtin_trap();
    if (!options->command.empty()) {
        const auto request = host::request_of(*options, options->port);
        operations::check_request(request);
        operations::needs_printer(request);
    }
    return 0;
}
