// SPDX-License-Identifier: MIT
#include "ports/usb_port.h"

#include <algorithm>
#include <utility>

#include "lpt/registers.h"
#include "machine/machine.h"

namespace ports {

namespace {

constexpr std::size_t IN_TRANSFER_BYTES = 1024;
// Between retries of a stalled bulk OUT, after its halt is cleared.
constexpr std::uint64_t STALL_RETRY_PAUSE_US = 10'000;
// While the printer does not take bytes, a status read retries the transfer at most this often.
constexpr std::uint64_t BUSY_RETRY_INTERVAL_US = 100'000;
constexpr unsigned BUSY_RETRY_MS = 10;
// A transfer the printer does not take is waited for in slices this long, with a pause between.
constexpr unsigned OUT_SLICE_MS = 200;
constexpr std::uint64_t SLICE_PAUSE_US = 1'000;

}  // namespace

std::unique_ptr<UsbPort> UsbPort::open(const UsbSelector& selector, machine::Clock& clock,
                                       io::Trace& trace, std::string& error, io::Reason* reason) {
    auto device = UsbDevice::open(selector, error, reason);
    if (!device) return nullptr;
    return over(std::move(device), clock, trace);
}

std::unique_ptr<UsbPort> UsbPort::over(std::unique_ptr<UsbTransport> transport,
                                       machine::Clock& clock, io::Trace& trace) {
    return std::unique_ptr<UsbPort>(new UsbPort(std::move(transport), clock, trace));
}

UsbPort::~UsbPort() {
    close();
}

void UsbPort::close() {
    if (!device_->is_open()) return;
    if (!dead_) {
        // What is gathered still goes out, briefly: the session is ending.
        dead_ = true;  // no throwing from here on
        if (!gathered_.empty()) {
            int sent = 0;
            device_->bulk_out(gathered_.data(), static_cast<int>(gathered_.size()), sent, 1000);
            taken(static_cast<std::size_t>(sent));
            if (!gathered_.empty()) {
                bytes_lost_ += gathered_.size();
                trace_.comment(std::to_string(gathered_.size()) +
                               " bytes were not taken by the printer");
            }
            gathered_.clear();
            gathered_paths_.clear();
        }
    }
    device_->release();
}

void UsbPort::gone(const char* what) {
    dead_ = true;
    failure_ =
        "USB printer " + name() + " was disconnected while " + what + "; the session ended there";
    trace_.end_line();
    trace_.comment(failure_);
    throw machine::ProgramExit{1, failure_, io::Reason::Disconnected};
}

void UsbPort::check_gone(int rc, const char* what) {
    if (rc == LIBUSB_ERROR_NO_DEVICE && !dead_) gone(what);
}

void UsbPort::flush() {
    if (gathered_.empty() || dead_) return;
    if (out_stalled_ && clock_.now_us() < retry_at_) return;
    const unsigned budget_ms = out_stalled_ ? BUSY_RETRY_MS : OUT_TIMEOUT_MS;
    const std::uint64_t deadline = clock_.now_us() + budget_ms * 1000ull;
    // A printer that does not take the data keeps the transfer waiting: it is made in slices,
    // with a pause between them in which the host looks at the wait (says it, gives it up) and
    // at a stop, as it does in any other wait.
    const machine::PrintWait wait(print_wait_);
    end_print_wait_ = false;
    while (!gathered_.empty()) {
        const std::uint64_t now = clock_.now_us();
        if (now >= deadline || std::exchange(end_print_wait_, false)) break;
        const unsigned left_ms = static_cast<unsigned>((deadline - now + 999) / 1000);
        int n = 0;
        const int rc = device_->bulk_out(gathered_.data(), static_cast<int>(gathered_.size()), n,
                                         std::min(left_ms, OUT_SLICE_MS));
        // What was taken is off the list at once: a stop during the pause below must not send
        // it twice.
        taken(static_cast<std::size_t>(n));
        if (rc == 0) continue;
        check_gone(rc, "sending to it");
        if (rc == LIBUSB_ERROR_PIPE) {
            // A stalled endpoint: the printer refused the data. The halt is cleared and the
            // rest sent again until the time-out.
            check_gone(device_->clear_out_halt(), "clearing a stall");
        } else if (rc != LIBUSB_ERROR_TIMEOUT) {
            break;  // another error: not taken now
        }
        if (clock_.now_us() >= deadline) break;
        out_stalled_ = true;  // busy, for what the wait reports meanwhile
        print_wait_ = lpt::bios_status_from_register(compat_status());
        clock_.pause_us(rc == LIBUSB_ERROR_PIPE ? STALL_RETRY_PAUSE_US : SLICE_PAUSE_US);
    }
    out_stalled_ = !gathered_.empty();
    if (out_stalled_) retry_at_ = clock_.now_us() + BUSY_RETRY_INTERVAL_US;
}

void UsbPort::taken(std::size_t count) {
    // The trace shows what the printer received: bytes are traced as the device takes them.
    for (std::size_t i = 0; i < count; ++i) trace_.received(gathered_[i], gathered_paths_[i]);
    const auto n = static_cast<std::ptrdiff_t>(count);
    gathered_.erase(gathered_.begin(), gathered_.begin() + n);
    gathered_paths_.erase(gathered_paths_.begin(), gathered_paths_.begin() + n);
}

std::uint8_t UsbPort::compat_status() {
    const std::uint64_t now = clock_.now_us();
    if (!dead_ && (!port_status_known_ || now >= port_status_at_ + PORT_STATUS_FRESH_US)) {
        const int rc = device_->get_port_status(port_status_);
        check_gone(rc, "reading the port status");
        port_status_known_ = true;
        port_status_at_ = clock_.now_us();
    }
    std::uint8_t s = lpt::STATUS_NACK;
    if (port_status_ & USB_PORT_SELECTED) s |= lpt::STATUS_SELECT;
    if (port_status_ & USB_PORT_PAPER_EMPTY) s |= lpt::STATUS_PERROR;
    if (port_status_ & USB_PORT_NOT_ERROR) s |= lpt::STATUS_NFAULT;
    if (!out_stalled_) s |= lpt::STATUS_NBUSY;
    return s;
}

std::uint8_t UsbPort::bios_print(std::uint8_t byte, machine::ForwardPath path) {
    if (out_stalled_) {
        // The printer has not taken what came before: the BIOS waits its time-out for it, and
        // this byte is lost if it is not taken by then.
        out_stalled_ = false;  // the full time-out, not a busy poll's retry
        flush();
        if (out_stalled_) {
            ++bytes_lost_;
            return static_cast<std::uint8_t>(lpt::bios_status_from_register(compat_status()) |
                                             lpt::BIOS_TIMEOUT);
        }
    }
    gathered_.push_back(byte);
    gathered_paths_.push_back(path);
    frame_sink_.printing = false;
    frames_.feed(byte);
    const bool frame_ended = frames_.between_commands() && !frame_sink_.printing;
    // A frame the printer does not take stays gathered and makes the port busy: the bytes the
    // program sends next are lost to the BIOS time-out until it is taken.
    if (frame_ended || gathered_.size() >= GATHER_BYTES) flush();
    return lpt::bios_status_from_register(compat_status());
}

std::uint8_t UsbPort::bios_status() {
    // The program asks the status before each byte of a block: it is the last status read, and
    // nothing goes out (a frame went out as it ended).
    return lpt::bios_status_from_register(compat_status());
}

bool UsbPort::read_in(unsigned wait_ms) {
    if (dead_ || !device_->can_read()) return false;
    unsigned char buffer[IN_TRANSFER_BYTES];
    int n = 0;
    const int rc = device_->bulk_in(buffer, sizeof buffer, n, wait_ms);
    check_gone(rc, "reading its reply");
    if (rc == LIBUSB_ERROR_PIPE) device_->clear_in_halt();
    replies_.insert(replies_.end(), buffer, buffer + n);
    return n > 0;
}

std::string UsbPort::read_reply() {
    flush();
    std::string reply(replies_.begin(), replies_.end());
    replies_.clear();
    unsigned wait_ms = NEGOTIATION_REPLY_WAIT_MS;
    // Bulk IN transfers until one brings an end mark or none comes: a reply longer than a
    // transfer is read on, and what follows its end mark is the reader's to keep.
    while (reply.find('\x0C') == std::string::npos && reply.size() < ReplySplitter::MAX_REPLY) {
        if (!read_in(wait_ms)) break;
        reply.append(replies_.begin(), replies_.end());
        replies_.clear();
        wait_ms = CONTINUATION_WAIT_MS;
    }
    if (!reply.empty()) trace_.sent(reply, "reply");
    return reply;
}

void UsbPort::soft_reset() {
    replies_.clear();
    check_gone(device_->soft_reset(), "resetting it");
}

std::uint8_t UsbPort::read_register(int offset) {
    switch (offset) {
        case lpt::DATA:
            return data_;
        case lpt::STATUS:
            if (peripheral_.in_nibble_mode()) return peripheral_.status(0);
            flush();
            return compat_status();
        default:
            return lpt::control_as_read(control_);
    }
}

void UsbPort::write_register(int offset, std::uint8_t value) {
    if (offset == lpt::DATA) {
        data_ = value;
        return;
    }
    if (offset != lpt::CONTROL) return;
    control_ = value;
    // The request reaches the printer before any handshake for its reply.
    flush();
    using Phase = printer::NibblePeripheral::Phase;
    const Phase phase = peripheral_.phase();
    const bool host_busy_low = value & lpt::CONTROL_NAUTOFD;
    const bool strobe_low = value & lpt::CONTROL_NSTROBE;
    if (replies_.empty()) {
        if (phase == Phase::Negotiating && !host_busy_low && !strobe_low) {
            // Event 4: the answer (event 5) tells whether reply data is available.
            read_in(NEGOTIATION_REPLY_WAIT_MS);
        } else if ((phase == Phase::ReverseIdle && host_busy_low) ||
                   (phase == Phase::HighNibble && !host_busy_low)) {
            // More of a reply than one transfer brought.
            read_in(CONTINUATION_WAIT_MS);
        }
    }
    peripheral_.control_written(value, data_);
    reply_trace_ += peripheral_.take_transferred();
    if (!peripheral_.in_nibble_mode() || peripheral_.phase() == Phase::Terminating) {
        if (!reply_trace_.empty()) trace_.sent(reply_trace_, "reply");
        reply_trace_.clear();
    }
    if (std::string note = peripheral_.take_protocol_note(); !note.empty()) trace_.comment(note);
    if (peripheral_.take_reset()) soft_reset();
}

}  // namespace ports
