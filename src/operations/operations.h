// SPDX-License-Identifier: MIT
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

#include "io/reason.h"
#include "machine/machine.h"
#include "operations/dump_file.h"
#include "operations/table.h"
#include "ports/reply_channel.h"

namespace operations {

constexpr int OPERATION_REFUSED_STATUS = 4;  // a difference found, a write refused or not taken
constexpr int OPERATION_USAGE_STATUS = 2;

// The keyboard of an operation run from a script: no one types. A wait for a printer that stays
// not ready is given up by its bound, not by a key.
class OperationKeys final : public machine::KeySource {
  public:
    void poll(std::deque<std::uint16_t>&, bool) override {}
    void flush() override {}
};

// An operation and its options, as the command line gave them: a plain value.
struct OperationRequest {
    // identify, counter, eeprom dump|diff|restore FILE..., undo, backups
    std::vector<std::string> command;
    // The options the command line gave, a session's among them (--port, --wait, --no-backup):
    // the operation's own are also known by their values below.
    OptionSet given = 0;
    bool json = false;   // results as one JSON document
    bool yes = false;    // go on with a write
    bool clear = false;  // counter: clear it
    std::string output;  // eeprom dump: the file for the 256 bytes ("-": standard output)
    std::string only;    // eeprom restore: the addresses to restore
    std::string port;    // for the JSON document: "virtual", the device, or usb:...
    // undo: the session to undo (empty: the last on this port with a backup), and whether to go
    // on when the printer's bytes outside its writes differ from the backup.
    std::string session;
    bool force = false;
    // records: only the sessions whose printer holds `printer`, begun at or after `since`.
    std::string printer, since;
    // undo, backups, records, record, report: the service record, the text journal of earlier
    // versions (imported once), and the directory of backups.
    std::string record, journal, backups;
};

// The options a request gives: those the command line named, and the operation's own by
// their values.
OptionSet given_options(const OperationRequest& request);

// What the host gives an operation and the moments the operation tells it of. The defaults
// are a host with no port of its own: the program's handshake, no backup, nothing lost.
class OperationHost {
  public:
    virtual ~OperationHost() = default;
    // Where the printer's replies are read: the port's own channel, or null for the program's
    // own handshake and pauses (--pace program). The requests are the program's either way.
    virtual ports::ReplyReader* replies() { return nullptr; }
    // The device ID the port gave, or empty: for the JSON document.
    virtual std::string device() const { return {}; }
    // The printer named itself when the operation asked it (for the journal).
    virtual void identified(const std::string& /*model*/) {}
    // Whether a write is preceded by a backup (a real printer without --no-backup).
    virtual bool backs_up() const { return false; }
    // The backup of all 256 bytes, read once the printer is known to be this model and before
    // the first write. Returns an error text, or nothing.
    virtual std::optional<std::string> back_up(const EepromBytes& /*bytes*/,
                                               const std::string& /*model*/) {
        return std::nullopt;
    }
    // Whether an EEPROM write did not reach the printer's store (the virtual printer's file): a
    // result that says the writes took is then not printed.
    virtual bool writes_lost() const { return false; }
    // undo: the session it undoes, told before the first write (the journal names it).
    virtual void undoing(const std::string& /*session*/) {}
    // How many EEPROM writes the printer has taken since the session began, counted where each
    // write's frame went to the printer: what an operation says it wrote, on every path.
    virtual std::size_t writes_taken() const = 0;
    // What the host finds at the operation's end that makes it a failure after all (a file it
    // could not write, the record's end): the run's status and the document's error are
    // decided with it, before either is said.
    struct Conclusion {
        int status = 0;
        std::string error;
        io::Reason reason = io::Reason::None;
    };
    // The operation ended with its status and its error (empty for none): the host concludes
    // the session (the service record's end written with the status returned).
    virtual Conclusion ended(int status, const std::string& error) { return {status, error, {}}; }
    // Whether the run is in the service record; nothing where it has no session.
    virtual std::optional<bool> recorded() const { return std::nullopt; }
    // Standard output could not take what the run printed (`err`): the run's exit status, which
    // the record's end then says too.
    virtual int output_failed(int status, int /*err*/) { return status; }
};

// A host with no printer of its own: for what reads only files, and the backup's reads.
class NoWritesHost : public OperationHost {
  public:
    std::size_t writes_taken() const override { return 0; }
};

// The operation's name as its JSON document and its help call it ("eeprom dump"), or empty.
std::string operation_name(const std::vector<std::string>& command);
// Everything that can be refused before the first byte goes to the printer: the words, options
// that change nothing for the operation (operation_refusal), a dump's output that exists or
// cannot be made, -o - on a terminal. Returns the message for stderr (status 2), or nothing.
// `reason`, where given, is set to why.
std::optional<std::string> check_request(const OperationRequest& request,
                                         io::Reason* reason = nullptr);
// Whether --since's value is a day or a moment as the record writes them.
bool valid_since(const std::string& since);
// Whether the operation talks to the printer (eeprom diff of two files does not).
bool needs_printer(const OperationRequest& request);

// The printer's model name and all 256 EEPROM bytes, read with the program's requests and the
// replies through `channel` (null: the program's own handshake), `progress` told of each address
// as it is read. For a backup before a session's first write. Returns 0, or the link's failure
// status with its text in `error`.
int read_eeprom_image(ports::ReplyReader* channel, machine::Machine& pc, EepromBytes& bytes,
                      std::string& model, const std::function<void(int)>& progress,
                      std::string& error);

// Ends the operation under way as a failure of the link (status 1) for a reason of the host's
// own (a wait given up after --wait, a reply that is not understood): the reason is the
// operation's error. Throws machine::ProgramExit, as the program's own fatal end does.
[[noreturn]] void give_up(io::Reason code, const std::string& reason);

// Whether the operation writes the EEPROM (counter --clear --yes, eeprom restore --yes, undo
// --yes).
bool writes_eeprom(const OperationRequest& request);

// Runs the operation that `request.command` names on the machine `pc` (its LPT1 already set;
// null when needs_printer() says no). Results go to standard output, progress and messages to
// standard error; with --json one document on standard output, also when the operation failed.
// Returns the exit status: 0, the link's failure status (its screen text on stderr), 2 for bad
// use, OPERATION_REFUSED_STATUS, or 128 + n for a stop (what was done said on stderr).
int run_operation(const OperationRequest& request, OperationHost& host, machine::Machine* pc);

}  // namespace operations
