// Command-line options of vudovo-service.
#pragma once

#include <optional>
#include <string>

namespace host {

struct Options {
    std::string eeprom;  // virtual printer's EEPROM file
    std::string pages;   // directory for printed pages
    std::string trace;   // trace file; empty: none
    std::string port;    // a real parallel port device; empty: the virtual printer
    bool force = false;  // go on with a real port whose printer names another model
    bool help = false;
    bool version = false;
};

// Parses argv. On an error returns nothing and sets `error`.
std::optional<Options> parse_options(int argc, char** argv, std::string& error);
// The default place of the virtual printer's files: $XDG_STATE_HOME/vudovo-service, or
// ~/.local/state/vudovo-service.
std::string default_state_directory();
// Creates a directory and its parents. Returns an error text, or empty.
std::string make_directories(const std::string& path);
const char* usage_text();

}  // namespace host
