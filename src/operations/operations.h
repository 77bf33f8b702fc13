// The service operations from the command line: identify, the waste ink pad counter, and EEPROM
// dump, diff and restore. A host of the program's own link and command functions on the same
// machine and device as the screens, so every byte on the wire is what the screens would send.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "operations/dump_file.h"

namespace host {

constexpr int OPERATION_REFUSED_STATUS = 4;

// An operation and its options, as the command line gave them.
struct OperationRequest {
    // identify, counter, eeprom dump|diff|restore FILE...
    std::vector<std::string> command;
    bool json = false;   // results as one JSON document
    bool yes = false;    // go on with a write
    bool clear = false;  // counter: clear it
    std::string output;  // eeprom dump: the file for the 256 bytes
    std::string only;    // eeprom restore: the addresses to restore
    // Whether an EEPROM write did not reach the printer's store (the virtual printer's file):
    // a result that says the writes took is then not printed.
    std::function<bool()> writes_lost;
};

// The keyboard of an operation run from a script: no key is ever typed (a readiness wait then
// lasts until the printer is ready or the operation is stopped with a signal).
class NoKeys final : public machine::KeySource {
  public:
    void poll(std::deque<std::uint16_t>&, bool) override {}
};

// Runs the operation that `request.command` names on the machine `pc` (its LPT1 already set).
// Results go to standard output, progress and messages to standard error. Returns the exit
// status: 0, the link's failure status (its screen text on stderr), 2 for bad use, or
// OPERATION_REFUSED_STATUS.
int run_operation(const OperationRequest& request, machine::Machine& pc);

}  // namespace host
