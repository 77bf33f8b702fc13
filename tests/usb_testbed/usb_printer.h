// SPDX-License-Identifier: MIT
// The USB printer the testbed stands in for: its settings, the URBs it takes, and the printer
// itself (the virtual printer behind a USB printer-class interface: the class requests, bulk OUT
// and bulk IN, the faults), with its descriptors.
#pragma once

#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hex_bytes.h"
#include "io/trace.h"
#include "lpt/registers.h"
#include "printer/eeprom.h"
#include "printer/virtual_printer.h"
#include "session/real_clock.h"

namespace testbed {

// Answers the usbdevfs ioctls that umockdev passes on, so that a client talks to the virtual
// printer as if it were a USB device. A submitted URB is either finished at once and put in the
// done queue, or parked in a waiting queue until reply data, a discard or the unplugging finishes
// it; a later reap hands the oldest finished one back. The settings choose the faults shown on the
// way. One mutex covers the ioctls and the final save, which belongs after the client's traffic
// because it writes out the EEPROM and the end state.
constexpr const char* DEVICE_NODE = "/dev/bus/usb/001/002";
constexpr unsigned char OUT_ENDPOINT = 0x01;
// Bit 7 marks the IN direction, so 0x82 is endpoint 2 towards the host. Both addresses must match
// the endpoint descriptors in hex_descriptors, or submit answers the client's URBs with -EPIPE.
constexpr unsigned char IN_ENDPOINT = 0x82;

// UsbPrinter keeps a reference to this, not a copy, so it must outlive the printer. An empty path
// or text turns its feature off.
struct Settings {
    std::string eeprom;
    std::string pages;
    std::string state;
    int protocol = 2;
    std::string model = "VUDOVO 710";
    std::string manufacturer = "RUVIZ";
    bool device = true;
    int node_mode = -1;
    bool busy = false;
    bool stall = false;
    bool silent = false;
    bool offline = false;
    int status_replies = 0;
    // Printed by the constructor, so these bytes stand ahead of whatever the client sends first.
    std::string cut_frame;  // bytes, as hex digits
    // Counts bulk OUT bytes over the whole run; a negative value never unplugs, and 0 unplugs at
    // the first OUT URB that reaches the printer.
    long unplug_after = -1;
    std::string log;
};

// One URB as the client submitted it, kept until it is reaped.
struct Urb {
    // Both references are held from submit until reap drops them; moving an Urb between queues
    // copies the pointers without taking new references.
    UMockdevIoctlData* data;  // the struct usbdevfs_urb, resolved
    UMockdevIoctlData* buffer;
};

// handle and finish take the mutex; the private helpers expect it to be held already and must not
// lock it again.
class UsbPrinter {
  public:
    explicit UsbPrinter(const Settings& s) : settings_(s), printer_(clock_, trace_) {
        printer_.keep_received(false);
        if (!s.log.empty()) log_ = std::fopen(s.log.c_str(), "w");
        if (!s.pages.empty()) printer_.pages().set_pages_directory(s.pages);
        if (!s.eeprom.empty()) {
            file_.emplace(s.eeprom);
            printer::EepromImage image{};
            // load returns a message on failure. The process then ends with status 2 before a
            // client is served, rather than running with another EEPROM content.
            if (auto e = file_->load(image)) {
                std::fprintf(stderr, "usb_printer_testbed: %s\n", e->c_str());
                std::exit(2);
            }
            printer_.eeprom() = printer::Eeprom(image);
        }
        // This is the printer's own text; the answer to GET_DEVICE_ID is built separately in
        // device_id.
        if (s.model != "VUDOVO 710")
            printer_.set_identification_text("MFG:" + s.manufacturer + ";MDL:" + s.model +
                                             ";DES:" + s.manufacturer + " " + s.model + ";");
        // This makes the printer itself report offline; submit checks the same setting to hold
        // back bulk OUT data.
        if (s.offline) printer_.set_not_ready(printer::NotReady::Offline);
        printer_.queue_status_replies_before_next_answer(s.status_replies);
        const std::vector<std::uint8_t> cut = test::bytes_of_hex(s.cut_frame);
        printer_.print(cut.data(), cut.size());
    }

    // The printer finishes before its EEPROM image is saved, so what finishing changes is in the
    // file. A failed save is only reported, and the state file is still written. Its "out" value
    // counts bytes given to the printer, including those of the URB that triggers the unplugging.
    void finish() {
        std::lock_guard lock(mutex_);
        printer_.finish();
        if (file_) {
            if (auto e = file_->save(printer_.eeprom().image()))
                std::fprintf(stderr, "usb_printer_testbed: %s\n", e->c_str());
        }
        if (!settings_.state.empty()) {
            std::ofstream out(settings_.state);
            out << "driver=" << (driver_bound_ ? "usblp" : "none") << "\n"
                << "claimed=" << (claimed_ ? 1 : 0) << "\n"
                << "out=" << out_bytes_ << "\n";
        }
    }

    std::string device_id() const {
        return "MFG:" + settings_.manufacturer + ";CMD:BDC,RASTER;MDL:" + settings_.model +
               ";CLS:PRINTER;";
    }

    // self is the UsbPrinter given when the handler was connected, so the object must live as long
    // as the connection. TRUE tells umockdev that the request was answered here.
    static gboolean on_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
        return static_cast<UsbPrinter*>(self)->handle(client);
    }

  private:
    // Flushed after each line, so the log can be read while the testbed runs and keeps its lines
    // if the process is killed.
    void log(const std::string& line, const guint8* bytes = nullptr, std::size_t n = 0) {
        if (log_ == nullptr) return;
        std::fputs(line.c_str(), log_);
        if (n != 0) std::fputc(' ', log_);
        for (std::size_t i = 0; i < n; ++i) std::fprintf(log_, "%02X", bytes[i]);
        std::fputc('\n', log_);
        std::fflush(log_);
    }

    gboolean handle(UMockdevIoctlClient* client) {
        std::lock_guard lock(mutex_);
        const unsigned long request = umockdev_ioctl_client_get_request(client);
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        if (gone_) {
            // Unplugged: URBs that completed can still be reaped (as with the kernel's
            // REAP_AFTER_DISCONNECT), everything else fails.
            const bool reaping = request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY;
            if (reaping && !done_.empty()) return reap(client, arg);
            if (request == USBDEVFS_DISCARDURB) return discard(client, arg);
            // A reap with nothing left in done_ also ends here, so the client gets ENODEV instead
            // of EAGAIN and can stop polling.
            umockdev_ioctl_client_complete(client, -1, ENODEV);
            return TRUE;
        }
        switch (request) {
            case USBDEVFS_GET_CAPABILITIES: {
                UMockdevIoctlData* d =
                    umockdev_ioctl_data_resolve(arg, 0, sizeof(guint32), nullptr);
                // With no packet size limit a client may put a large bulk transfer in one URB,
                // which is why submit takes whatever buffer_length says.
                const guint32 caps = USBDEVFS_CAP_BULK_CONTINUATION |
                                     USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                     USBDEVFS_CAP_REAP_AFTER_DISCONNECT | USBDEVFS_CAP_ZERO_PACKET;
                std::memcpy(d->data, &caps, sizeof caps);
                umockdev_ioctl_data_unref(d);
                return complete(client, 0);
            }
            case USBDEVFS_GETDRIVER: {
                // ENODATA is how usbdevfs says that no kernel driver holds the interface.
                if (!driver_bound_) return fail(client, ENODATA);
                UMockdevIoctlData* d =
                    umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_getdriver), nullptr);
                auto* g = reinterpret_cast<usbdevfs_getdriver*>(d->data);
                std::strcpy(g->driver, "usblp");
                umockdev_ioctl_data_unref(d);
                return complete(client, 0);
            }
            // DISCONNECT_CLAIM removes usblp and claims in one step, so it succeeds with the
            // driver bound and logs DETACH, then CLAIM. A plain claim gets EBUSY until the driver
            // is gone. The busy setting refuses both.
            case USBDEVFS_DISCONNECT_CLAIM:
            case USBDEVFS_CLAIMINTERFACE:
                if (settings_.busy) return fail(client, EBUSY);
                if (request == USBDEVFS_CLAIMINTERFACE && driver_bound_) return fail(client, EBUSY);
                if (driver_bound_) log("DETACH");
                log("CLAIM");
                driver_bound_ = false;
                claimed_ = true;
                return complete(client, 0);
            case USBDEVFS_RELEASEINTERFACE:
                log("RELEASE");
                // Releasing does not bring usblp back; the client has to ask for that with
                // USBDEVFS_CONNECT.
                claimed_ = false;
                return complete(client, 0);
            case USBDEVFS_IOCTL: {
                UMockdevIoctlData* d =
                    umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_ioctl), nullptr);
                // USBDEVFS_IOCTL wraps a second request, whose code is in the structure. The field
                // is an int, hence the casts in the comparisons.
                const int code = reinterpret_cast<usbdevfs_ioctl*>(d->data)->ioctl_code;
                umockdev_ioctl_data_unref(d);
                if (code == static_cast<int>(USBDEVFS_CONNECT)) {
                    // Reattaching works only after the release: with the interface still claimed,
                    // the driver stays off and the client gets EBUSY.
                    if (claimed_ || driver_bound_) return fail(client, EBUSY);
                    log("ATTACH");
                    driver_bound_ = true;
                } else if (code == static_cast<int>(USBDEVFS_DISCONNECT)) {
                    if (!driver_bound_) return fail(client, ENODATA);
                    driver_bound_ = false;
                }
                return complete(client, 0);
            }
            // Accepted without effect: queued URBs, the claim and the printer stay as they are.
            case USBDEVFS_SETINTERFACE:
            case USBDEVFS_CLEAR_HALT:
            case USBDEVFS_RESET:
            case USBDEVFS_RESETEP:
                return complete(client, 0);
            case USBDEVFS_SUBMITURB:
                return submit(client, arg);
            case USBDEVFS_REAPURB:
            case USBDEVFS_REAPURBNDELAY:
                return reap(client, arg);
            case USBDEVFS_DISCARDURB:
                return discard(client, arg);
            default:
                // FALSE leaves the request unanswered here, for umockdev to deal with.
                return FALSE;
        }
    }

    static gboolean complete(UMockdevIoctlClient* client, long result) {
        umockdev_ioctl_client_complete(client, result, 0);
        return TRUE;
    }
    static gboolean fail(UMockdevIoctlClient* client, int err) {
        umockdev_ioctl_client_complete(client, -1, err);
        return TRUE;
    }

    // The ioctl itself succeeds whatever happens to the transfer; the outcome travels in the URB's
    // status and actual_length, which the client looks at after reaping.
    gboolean submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
        UMockdevIoctlData* data =
            umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
        auto* urb = reinterpret_cast<usbdevfs_urb*>(data->data);
        // The buffer is resolved through the pointer inside the URB, so the structure has to be
        // resolved first to know buffer_length.
        UMockdevIoctlData* buffer =
            umockdev_ioctl_data_resolve(data, G_STRUCT_OFFSET(usbdevfs_urb, buffer),
                                        static_cast<gsize>(urb->buffer_length), nullptr);
        Urb u{data, buffer};
        urb->status = 0;
        urb->actual_length = 0;
        if (urb->type == USBDEVFS_URB_TYPE_CONTROL) {
            control(urb, buffer->data);
            done_.push_back(u);
        } else if (urb->type == USBDEVFS_URB_TYPE_BULK && urb->endpoint == OUT_ENDPOINT &&
                   settings_.offline) {
            waiting_out_.push_back(u);  // NAKed until the client discards it on its time-out
            return complete(client, 0);
        } else if (urb->type == USBDEVFS_URB_TYPE_BULK && urb->endpoint == OUT_ENDPOINT) {
            if (settings_.stall) {
                // -EPIPE is the status of a stalled endpoint. The bytes neither reach the printer
                // nor count in out_bytes_.
                urb->status = -EPIPE;
            } else {
                const long n = urb->buffer_length;
                log("OUT", buffer->data, static_cast<std::size_t>(n));
                printer_.print(buffer->data, static_cast<std::size_t>(n));
                out_bytes_ += n;
                urb->actual_length = urb->buffer_length;
                // Checked after the whole URB is printed. With a limit of 100 and URBs of 64
                // bytes, the first leaves 64 and passes; the second makes 128 and is reported as
                // lost, although the printer has its bytes.
                if (settings_.unplug_after >= 0 && out_bytes_ >= settings_.unplug_after) {
                    gone_ = true;
                    urb->status = -ENODEV;
                    urb->actual_length = 0;
                    // What waits for the device completes with it gone.
                    for (Urb& w : waiting_in_) {
                        reinterpret_cast<usbdevfs_urb*>(w.data->data)->status = -ENODEV;
                        done_.push_back(w);
                    }
                    waiting_in_.clear();
                }
            }
            done_.push_back(u);
            // The bytes just printed may have produced a reply that an earlier IN URB is waiting
            // for.
            serve_waiting_in();
        } else if (urb->type == USBDEVFS_URB_TYPE_BULK && urb->endpoint == IN_ENDPOINT) {
            // Queued behind the older IN URBs before serving, so reply data is handed out in the
            // order of submission.
            waiting_in_.push_back(u);
            serve_waiting_in();
        } else {
            urb->status = -EPIPE;
            done_.push_back(u);
        }
        return complete(client, 0);
    }

    // Bulk IN URBs get reply data when the printer has some; the others wait (the adapter NAKs)
    // until the client discards them on its time-out.
    void serve_waiting_in() {
        // Reply data stays in the printer, and IN URBs wait until they are discarded.
        if (settings_.silent) return;
        while (!waiting_in_.empty()) {
            Urb u = waiting_in_.front();
            auto* urb = reinterpret_cast<usbdevfs_urb*>(u.data->data);
            const std::string bytes =
                printer_.read_reply_bytes(static_cast<std::size_t>(urb->buffer_length));
            // The URB is still at the front of the queue, since it is popped only once it has
            // data.
            if (bytes.empty()) return;
            std::memcpy(u.buffer->data, bytes.data(), bytes.size());
            log("IN", u.buffer->data, bytes.size());
            urb->actual_length = static_cast<int>(bytes.size());
            waiting_in_.pop_front();
            done_.push_back(u);
        }
    }

    void control(usbdevfs_urb* urb, guint8* buffer) {
        const std::uint8_t type = buffer[0];
        const std::uint8_t request = buffer[1];
        // A control URB's buffer begins with the 8-byte setup packet, and the data follows at
        // offset 8. wLength is little-endian: bytes 00 04 give 1024.
        const std::size_t length = buffer[6] | (buffer[7] << 8);
        char line[32];
        std::snprintf(line, sizeof line, "CONTROL %02X %02X", type, request);
        log(line);
        guint8* out = buffer + 8;
        if (type == 0xA1 && request == 0) {
            // GET_DEVICE_ID: big-endian length counting itself, then the string.
            const std::string id = device_id();
            // A short request cuts the reply but not the length it states, so a client can ask for
            // 2 bytes and learn the full size. The default settings give a 52-byte string, stated
            // as 00 36, which is 54.
            const std::size_t total = std::min(length, id.size() + 2);
            std::string reply;
            reply += static_cast<char>((id.size() + 2) >> 8);
            reply += static_cast<char>((id.size() + 2) & 0xFF);
            reply += id;
            std::memcpy(out, reply.data(), total);
            urb->actual_length = static_cast<int>(total);
        } else if (type == 0xA1 && request == 1 && length >= 1) {
            // GET_PORT_STATUS from the printer's status lines.
            const std::uint8_t s = printer_.status_lines();
            // The port status has its own bit layout, so the lines are moved one by one: selected,
            // no error and paper present gives 0x18.
            std::uint8_t port = 0;
            if (s & lpt::STATUS_PERROR) port |= 0x20;
            if (s & lpt::STATUS_SELECT) port |= 0x10;
            if (s & lpt::STATUS_NFAULT) port |= 0x08;
            out[0] = port;
            urb->actual_length = 1;
        } else if (type == 0x21 && request == 2) {
            // SOFT_RESET: the printer resets its interface, as on an nInit pulse.
            printer_.write_register(lpt::CONTROL, 0x08);
            // The two values differ only in bit 2, the nInit line: low first, then high again.
            printer_.write_register(lpt::CONTROL, 0x0C);
            // Discards replies still pending, so the next bulk IN does not get an answer from
            // before the reset.
            printer_.read_reply_bytes(1 << 20);
        } else {
            urb->status = -EPIPE;
        }
    }

    gboolean reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
        // A reply may have become ready since the last submit, so waiting IN URBs get another
        // chance here. Both reap requests share this path, and neither blocks: an empty queue
        // gives EAGAIN.
        if (!gone_) serve_waiting_in();
        if (done_.empty()) return fail(client, EAGAIN);
        Urb u = done_.front();
        done_.pop_front();
        UMockdevIoctlData* ptr = umockdev_ioctl_data_resolve(arg, 0, sizeof(gpointer), nullptr);
        // Gives the client back the address of its own URB, by which it recognises the transfer.
        // This must precede dropping the references taken in submit.
        umockdev_ioctl_data_set_ptr(ptr, 0, u.data);
        umockdev_ioctl_data_unref(ptr);
        umockdev_ioctl_data_unref(u.buffer);
        umockdev_ioctl_data_unref(u.data);
        return complete(client, 0);
    }

    gboolean discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
        // DISCARDURB passes the URB's address itself as the argument, so it is compared with the
        // client address of the queued URBs.
        const gulong address = reinterpret_cast<gulong>(*reinterpret_cast<void**>(arg->data));
        for (std::deque<Urb>* waiting : {&waiting_in_, &waiting_out_}) {
            for (auto it = waiting->begin(); it != waiting->end(); ++it) {
                if (it->data->client_addr != address) continue;
                // -ENOENT is the status of a cancelled URB. It is not gone yet: the client still
                // has to reap it from done_.
                reinterpret_cast<usbdevfs_urb*>(it->data->data)->status = -ENOENT;
                done_.push_back(*it);
                waiting->erase(it);
                return complete(client, 0);
            }
        }
        // An URB that has already completed is in done_ and is not found here, so a discard that
        // comes too late gets EINVAL.
        return fail(client, gone_ ? ENODEV : EINVAL);
    }

    const Settings& settings_;
    std::mutex mutex_;
    session::RealClock clock_;
    io::Trace trace_;
    // Declared after the clock and the trace because its constructor takes them, and members are
    // built in order of declaration.
    printer::VirtualPrinter printer_;
    std::optional<printer::EepromFile> file_;
    std::FILE* log_ = nullptr;
    std::deque<Urb> waiting_in_;
    std::deque<Urb> waiting_out_;
    std::deque<Urb> done_;
    // The run starts as with a freshly plugged printer that usblp has taken.
    bool driver_bound_ = true;
    bool claimed_ = false;
    bool gone_ = false;
    long out_bytes_ = 0;
};

inline std::string hex_descriptors(int protocol) {
    char interface[64];
    // The protocol must be a single digit, as it fills the second half of a hex pair; two digits
    // would shift what follows. The interface and its two endpoints, with the 9-byte configuration
    // header, make 9 + 9 + 7 + 7 = 32 bytes, the 2000 (little-endian 0x20) in the configuration
    // descriptor, so adding a descriptor means changing that total.
    std::snprintf(interface, sizeof interface, "090400000207010%d00", protocol);
    return std::string("12010002000000400912100701000102030109022000010100c001") + interface +
           "07050102400000" + "07058202400000";
}

// Ends with status 2, the same as an EEPROM file that cannot be loaded.
[[noreturn]] inline void usage(const char* why) {
    std::fprintf(stderr, "usb_printer_testbed: %s\n", why);
    std::exit(2);
}

}  // namespace testbed
