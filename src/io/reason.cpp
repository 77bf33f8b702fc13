// SPDX-License-Identifier: MIT
#include "io/reason.h"

#include <iterator>

namespace io {

namespace {

// Maps each failure reason to its script code and its meaning through one table indexed by the
// enum's value. Row i holds the reason whose value is i + 1, because None is 0 and has no row. The
// compile-time check below keeps table and enum in step, which lets reason_code() index directly
// instead of searching, while reasons_table() hands out the same rows for listing. A new reason
// therefore needs its enumerator and its row at the same position.
constexpr ReasonSpec REASONS[] = {
    {Reason::Usage, "usage", "the command line or the request was refused; nothing was done"},
    {Reason::FileRefused, "file-refused",
     "a file or directory the run needs cannot be used (the trace, the state directory, the "
     "service record's directory, a path given for two things)"},
    {Reason::NoSuchPort, "no-such-port", "no such port or device, or no USB printer found"},
    {Reason::PermissionDenied, "permission-denied", "the port exists; this user may not use it"},
    {Reason::PortBusy, "port-busy", "another driver or program holds the port"},
    {Reason::UnusablePort, "unusable-port",
     "not a parallel port, or a USB printer without a bidirectional interface"},
    {Reason::PortFailed, "port-failed",
     "the port could not be opened, claimed, set up or reset for another reason"},
    {Reason::AnotherModel, "another-model",
     "the printer identifies as another model (its name is the document's model)"},
    {Reason::NoReply, "no-reply", "the printer gave no reply"},
    {Reason::HandshakeFailed, "handshake-failed",
     "the reverse channel's handshake broke off (the printer did not answer a step of it)"},
    {Reason::StatusReplies, "status-replies",
     "the printer gave only status replies, more than the program skips"},
    {Reason::ReplyNotUnderstood, "reply-not-understood",
     "the printer's reply could not be read (cut short, not hexadecimal, no model named)"},
    {Reason::OffLine, "off-line", "given up after --wait: the printer was off line"},
    {Reason::PaperOut, "paper-out", "given up after --wait: the printer was out of paper"},
    {Reason::PrinterError, "printer-error", "given up after --wait: the printer reported an error"},
    {Reason::Busy, "busy", "given up after --wait: the printer stayed busy"},
    {Reason::Cancelled, "cancelled", "a wait for the printer was cancelled with Esc"},
    {Reason::Disconnected, "disconnected", "the USB printer went away during the session"},
    {Reason::NotRecorded, "not-recorded",
     "the service record could not take an EEPROM write, so the write was withheld"},
    {Reason::BackupFailed, "backup-failed",
     "the backup of the printer's EEPROM before the first write could not be made"},
    {Reason::LostWrites, "lost-writes", "the virtual printer's EEPROM file could not be saved"},
    {Reason::NotReadBack, "not-read-back", "a write did not read back as written"},
    {Reason::ChangedSince, "changed-since",
     "undo: the backup or the printer is not what the service record says of it"},
    {Reason::NothingToUndo, "nothing-to-undo",
     "undo: no such session, or no session that can be undone"},
    {Reason::BadFile, "bad-file", "a dump file that cannot be read or is not a 256-byte dump"},
    {Reason::OutputExists, "output-exists",
     "-o names a file that exists (or came to exist): nothing is written over it"},
    {Reason::OutputFailed, "output-failed",
     "the output file or standard output could not be written"},
    {Reason::NoRecord, "no-record", "the service record cannot be read, or holds no such session"},
    {Reason::Stopped, "stopped", "a signal stopped the run (its status is 128 + the signal)"},
};

// One row each, in the enum's order: a reason's row is found by its value.
constexpr bool in_enum_order() {
    // Usage has value 1 and sits in row 0, OffLine has value 13 and sits in row 12; two swapped
    // rows, or one left out in the middle, stop the build here.
    for (std::size_t i = 0; i < std::size(REASONS); ++i)
        if (REASONS[i].reason != static_cast<Reason>(i + 1)) return false;
    // The loop sees only rows that exist, so a missing last row shows only in the count. Stopped
    // has to stay the last enumerator, since its value serves as the number of rows.
    return std::size(REASONS) == static_cast<std::size_t>(Reason::Stopped);
}
static_assert(in_enum_order());

}  // namespace

// The span views the static table without copying it, so it stays valid for the whole run.
std::span<const ReasonSpec> reasons_table() {
    return REASONS;
}

// None is answered first, as 0 - 1 would wrap to a huge index. There is no other range check, so
// the value must be a named enumerator.
const char* reason_code(Reason reason) {
    return reason == Reason::None ? "" : REASONS[static_cast<std::size_t>(reason) - 1].code;
}

}  // namespace io
