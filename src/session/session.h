// SPDX-License-Identifier: MIT
// What every session puts around LPT1, whatever stands on it: the device the settings name (the
// virtual printer with its files, a parallel port through ppdev, a USB printer) with its status
// line and model check, the trace, the service record and the stop guard, and one end that puts
// the port back and says what failed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "io/hook.h"
#include "io/trace.h"
#include "io/trace_file.h"
#include "machine/clock.h"
#include "machine/lpt_device.h"
#include "ports/kernel_nibble.h"
#include "ports/ppdev_port.h"
#include "ports/reply_channel.h"
#include "ports/usb_port.h"
#include "printer/eeprom.h"
#include "printer/virtual_printer.h"
#include "records/service_record.h"
#include "session/eeprom_watch.h"
#include "session/real_clock.h"
#include "session/stop_guard.h"

namespace session {

constexpr int SETUP_STATUS = 2;  // bad options, unusable files or terminal, a file write failed
constexpr int PORT_STATUS = 3;   // the port cannot be used, or its printer is another model

struct SessionSettings {
    std::string eeprom;  // the virtual printer's EEPROM file (its default already filled in)
    std::string pages;   // its pages directory
    std::string trace;   // the trace file, "-" for standard error, empty for none
    std::string port;    // a ppdev node or usb[:...]; empty for the virtual printer
    bool force = false;  // go on although the port's printer names another model
    // A command-line operation: the virtual printer then runs on a virtual clock.
    bool operation = false;
    // What the service record calls the session: the operation's name, or "screens".
    std::string what = "screens";
    // Why the terminal cannot show the screens (checked before anything is created), or empty;
    // not asked for an operation.
    std::function<std::string()> terminal_refusal;
    // Other files the session reads or writes, by the option or word that names them
    // ("eeprom restore FILE", "-o"): the trace never names one of them.
    std::vector<std::pair<std::string, std::string>> other_files;
};

// Two of the files the session reads or writes that are one file (the trace would truncate the
// EEPROM image, the service record, a dump, a restore's source or a page; pages would land in
// the EEPROM file), or the trace in the session's own places (the pages, the backups): the
// refusal's text, or empty. `own` are the session's own files ({"the service record", path}).
std::string conflicting_paths(const SessionSettings& settings,
                              const std::vector<std::pair<std::string, std::string>>& own,
                              const std::string& backups);

class Session {
  public:
    // Opens LPT1 as the settings name it. On a refusal returns nothing, with `status`
    // (SETUP_STATUS or PORT_STATUS), the message for stderr and (where given) its reason.
    static std::unique_ptr<Session> open(const SessionSettings& settings, int& status,
                                         std::string& message, io::Reason* reason = nullptr);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // LPT1 as the machine sees it: the device behind the record's watch and the stop guard.
    machine::LptDevice& lpt1() { return *guard_; }
    StopGuard& guard() { return *guard_; }
    machine::Clock& clock() { return *clock_; }
    RealClock& real_clock() { return real_clock_; }
    io::Trace& trace() { return trace_; }
    // "LPT1: virtual printer": which printer LPT1 is, for the status line, and the files shown
    // after it ({"EEPROM", "~/..."}, {"pages", "~/..."}).
    const std::string& status_label() const { return status_line_; }
    const std::vector<std::pair<std::string, std::string>>& status_files() const {
        return status_files_;
    }
    // The virtual printer, where it is LPT1.
    printer::VirtualPrinter* virtual_printer() { return virtual_printer_.get(); }

    // The printer as the record names it: the device ID's maker and model where the port gave
    // one, else the model the printer named when asked (empty until then).
    const std::string& device_id() const { return device_id_; }
    // The IEEE 1284 device ID as the port gave it (the kernel's probe text, GET_DEVICE_ID), or
    // empty: the virtual printer and a port that gave none.
    const std::string& port_device_id() const { return port_device_id_; }
    // The printer named itself (an operation asked it): the record names it where the port
    // gave no device ID.
    void name_device(const std::string& model);
    // Whether LPT1 is a real printer (ppdev or USB), whose EEPROM is backed up before writes.
    bool real_printer() const { return ppdev_port_ || usb_port_; }
    // The backup made before the session's first write: the record names it. Returns why it
    // could not (the session's writes are then withheld: they could not be undone).
    std::optional<std::string> set_backup(const std::string& path);
    // The session's writes undo the record's session `id`: the record names it.
    std::optional<std::string> set_undoes(const std::string& id);
    // Why the session ended as it did, in words (an operation's error), for the record.
    void set_outcome(const std::string& reason) { ended_reason_ = reason; }
    // Why nothing of the session is recorded (the record could not be opened), or empty.
    const std::string& record_failure() const { return recorder_.failure; }
    // What a session with no record is told (said at the start, shown by the screens), or empty.
    std::string record_notice() const {
        // What it means first: a status line shows the beginning.
        return recorder_.failure.empty()
                   ? std::string()
                   : "nothing of this session is recorded, and no EEPROM write can be made: " +
                         recorder_.failure;
    }
    // The printer's replies read the port's own way (the kernel's nibble mode, bulk IN, the
    // virtual printer driven in the kernel's order), one at a time, seen by the record's watch
    // and the stop guard as the register traffic is.
    ports::ReplyReader& replies() { return *replies_; }
    // The EEPROM writes the printer has taken in this session, in order.
    const std::vector<EepromWatch::Write>& writes_taken() const {
        static const std::vector<EepromWatch::Write> none;
        return eeprom_watch_ ? eeprom_watch_->writes_taken() : none;
    }
    // A file write that failed during the session: said at the end, and to the listener now;
    // the first one's reason is the session's.
    void report(const std::string& message, io::Reason reason = io::Reason::OutputFailed);
    [[nodiscard]] auto on_report(std::function<void(const std::string&)> f) {
        return on_report_.set(std::move(f));
    }
    // Failures said on stderr as they happen (no screen to say them on), not again at the end.
    void say_failures_at_once() { failures_said_at_once_ = true; }
    // Why the virtual printer's file did not keep an EEPROM write, or empty: a result that says
    // the write took would be contradicted.
    const std::string& eeprom_save_failure() const { return eeprom_save_failure_; }
    // What is gathered for a USB printer goes out, before the program gives it time.
    void flush_port();
    // Pages the virtual printer's background writer has finished are announced (on_page) now,
    // not at its next status read: the program may be waiting for a key meanwhile.
    void deliver_pages() {
        if (virtual_printer_) virtual_printer_->pages().deliver_written_pages();
    }
    // However the program ended: a sheet with ink on it comes out of the virtual printer (said
    // at the end where it had no form feed).
    void finish_printer();
    // The virtual printer's sheet that awaits its form feed: lines printed on it, 0 for none.
    int held_sheet_lines() { return virtual_printer_ ? virtual_printer_->pages().held_lines() : 0; }
    // The session's end status, decided once before anything says it: a stop after the work, a
    // failed file write or record making an otherwise whole run status 2; its failures in words
    // and their reason; the record's end written with that status.
    struct Conclusion {
        int status = 0;
        std::string error;  // empty for none
        io::Reason reason = io::Reason::None;
    };
    Conclusion conclude(int status);
    // The conclusion's status changed by what came after it (standard output that could not be
    // written): the record's end says so too.
    void amend_end(int status);
    // Whether the session is in the service record.
    bool recorded() const { return recorder_.record != nullptr; }
    // The port put back, the notes said on stderr, the session concluded where it was not.
    // Returns the exit status.
    int end(int status);

  private:
    explicit Session(const SessionSettings& settings);
    std::optional<std::string> open_usb(int& status, io::Reason& why);
    std::optional<std::string> open_ppdev(int& status, io::Reason& why);
    std::optional<std::string> open_virtual_printer();
    std::optional<std::string> check_trace();
    std::optional<std::string> open_trace();
    // Before the program's first byte: a frame cut in an earlier session must not take this
    // session's bytes.
    // Returns why it could not be done (the device gone), or nothing.
    std::optional<std::string> reset_printer();

    SessionSettings settings_;
    RealClock real_clock_;
    machine::VirtualClock virtual_clock_;
    machine::Clock* clock_ = nullptr;
    io::TraceFile trace_file_;  // outlives the trace, which writes its last line at its end
    io::Trace trace_;
    std::vector<std::string> failures_;
    std::size_t failures_said_ = 0;  // the first this many are on stderr already
    bool failures_said_at_once_ = false;
    std::string eeprom_save_failure_;
    std::string held_sheet_note_;  // a sheet put out at the end, with no form feed of its own
    io::Hook<void(const std::string&)> on_report_;
    std::unique_ptr<ports::PpdevPort> ppdev_port_;
    std::unique_ptr<ports::UsbPort> usb_port_;
    std::unique_ptr<printer::VirtualPrinter> virtual_printer_;
    std::optional<printer::EepromFile> eeprom_file_;
    std::string status_line_;
    std::vector<std::pair<std::string, std::string>> status_files_;
    std::string device_id_ = "virtual printer";  // for the record
    std::string port_device_id_;
    // Made once LPT1 stands; they refer to it.
    // The service record: each write put there before the printer has it.
    struct Recorder final : WriteRecorder {
        std::unique_ptr<records::ServiceRecord> record;
        std::string failure;  // why there is none
        Session* session = nullptr;
        std::optional<std::string> write(int address, int value, std::optional<int> old) override;
        void command(const std::string& name) override;
    };
    Recorder recorder_;
    io::Hook<void(const std::string&)>::Hold page_hold_;
    // Opens the record (importing the old journal once) and makes the session's row; a failure
    // is said, and withholds every write.
    void open_record();
    void record_end(int status);
    // The service record's files, by what the session calls them.
    static std::vector<std::pair<std::string, std::string>> session_files();
    // Refuses a trace that is, once open, one of the session's files (by st_dev and st_ino).
    std::optional<std::string> trace_is_own_file(const std::string& eeprom);
    std::string ended_reason_;
    io::Reason failure_reason_ = io::Reason::None;
    std::string record_end_failure_;
    std::optional<Conclusion> conclusion_;
    std::optional<EepromWatch> eeprom_watch_;
    std::optional<StopGuard> guard_;
    class VirtualChannel;
    std::unique_ptr<ports::ReplyChannel> virtual_channel_;
    std::unique_ptr<ports::ReplyReader> replies_;
};

}  // namespace session
