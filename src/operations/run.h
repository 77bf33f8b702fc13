// SPDX-License-Identifier: MIT
// One run of an operation: the program's code with the link's fatal end as a status, the
// result the operation says, and the end that prints the error and the JSON document.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "machine/machine.h"
#include "operations/dump_file.h"
#include "operations/operations.h"
#include "records/journal_text.h"

namespace operations {

constexpr int SIGNAL_BASE = 128;

class Run {
  public:
    Run(const OperationRequest& o, OperationHost& host, machine::Machine* pc)
        : o_(o), host_(host), pc_(pc), writes_before_(host.writes_taken()) {}

    // Program code with the link's fatal end as a status; its screen text becomes the error.
    int link(const std::function<void()>& body);
    int fail(int status, io::Reason reason, const std::string& message) {
        error_ = message;
        reason_ = reason;
        return status;
    }
    // More of the error: "; " and `more`, after the error's own full stop is taken off.
    void add_to_error(const std::string& more);
    // A stop request ended the operation: what was done and what was not.
    void stopped(const std::string& what) {
        error_ = "stopped " + what;
        reason_ = io::Reason::Stopped;
    }
    // The end of the operation: the error on stderr, the JSON document on stdout.
    int end(int status);
    nlohmann::json& result() { return result_; }
    const std::string& error() const { return error_; }
    io::Reason reason() const { return reason_; }
    const OperationRequest& request() const { return o_; }
    OperationHost& host() { return host_; }
    // The EEPROM writes the printer has taken during this operation.
    int writes() const { return static_cast<int>(host_.writes_taken() - writes_before_); }

  private:
    std::string screen_text() const;

    const OperationRequest& o_;
    OperationHost& host_;
    machine::Machine* pc_;
    std::size_t writes_before_;
    nlohmann::json result_ = nlohmann::json::object();
    std::string error_;
    io::Reason reason_ = io::Reason::None;
};

// The operations, each from its request to its exit status (run_operation picks one).
int identify(Run& run);
int counter(Run& run);
int dump(Run& run);
int diff(Run& run);
int restore(Run& run);
int undo(Run& run);
int list_backups(Run& run);
int list_records(Run& run);
int show_record(Run& run);
int write_report(Run& run);

// The session to undo, from the service record (the one --session names, or the last on this port
// that made a backup), and its backup's bytes; or why there is none.
std::optional<std::string> find_undo(const OperationRequest& o, records::JournalSession& session,
                                     EepromBytes& backup);

}  // namespace operations
