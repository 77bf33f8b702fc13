// SPDX-License-Identifier: MIT
// Why a run failed, as a word a script can test: each failure has one, decided where the failure
// is, beside the words a person reads. The codes are the --json documents' "reason" and the
// manual page's list; once published, a code keeps its meaning.
#pragma once

#include <span>

namespace io {

enum class Reason {
    None,
    Usage,               // the command line or the request refused; nothing was done
    FileRefused,         // a file or directory the run needs cannot be used
    NoSuchPort,          // no such port or device, no USB printer found
    PermissionDenied,    // the port exists, the user may not use it
    PortBusy,            // another driver or program holds the port
    UnusablePort,        // not a parallel port, or a USB printer with no bidirectional interface
    PortFailed,          // the port could not be opened, claimed, set up or reset otherwise
    AnotherModel,        // the printer identifies as another model
    NoReply,             // the printer gave no reply
    HandshakeFailed,     // the nibble-mode handshake broke off
    StatusReplies,       // status replies beyond the program's limit
    ReplyNotUnderstood,  // a reply the program could not read
    OffLine,             // given up waiting: the printer is off line
    PaperOut,            // given up waiting: the printer is out of paper
    PrinterError,        // given up waiting: the printer reports an error
    Busy,                // given up waiting: the printer stayed busy
    Cancelled,           // a printer wait cancelled with Esc
    Disconnected,        // the USB printer went away during the session
    NotRecorded,         // the service record could not take a write: it was withheld
    BackupFailed,        // the backup before the first write could not be made
    LostWrites,          // the virtual printer's EEPROM file could not be saved
    NotReadBack,         // a write did not read back as written
    ChangedSince,        // undo: the backup or the printer is not what the record says
    NothingToUndo,       // undo: no such session, or none that can be undone
    BadFile,             // a dump file that cannot be read, or is not a dump
    OutputExists,        // -o names a file that exists: nothing is written over it
    OutputFailed,        // the output file or standard output could not be written
    NoRecord,            // the service record cannot be read, or has no such session
    Stopped,             // a signal stopped the run
};

struct ReasonSpec {
    Reason reason;
    const char* code;     // "off-line"
    const char* meaning;  // for the manual page and the schema
};

// Every reason but None, in the enum's order.
std::span<const ReasonSpec> reasons_table();
// The code of a reason ("" for None).
const char* reason_code(Reason reason);

}  // namespace io
