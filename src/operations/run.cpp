// SPDX-License-Identifier: MIT
#include "operations/run.h"

#include <cerrno>
#include <cstdio>

#include "link/port.h"
#include "session/stop_guard.h"

namespace operations {

using nlohmann::json;

void give_up(io::Reason code, const std::string& reason) {
    throw machine::ProgramExit{vudovo::LINK_FAILURE_STATUS, reason, code};
}

namespace {

// The program's own fatal end of the link, in words that say what happened on the port, its
// screen's text after them.
struct LinkFailureText {
    vudovo::LinkFailure failure;
    io::Reason reason;
    const char* said;
};
constexpr LinkFailureText LINK_FAILURES[] = {
    {vudovo::LinkFailure::NoLptPort, io::Reason::PortFailed, "LPT1 has no port"},
    {vudovo::LinkFailure::NotReady, io::Reason::NoReply,
     "no reply from the printer: it never signalled reply data in nibble mode"},
    {vudovo::LinkFailure::Handshake, io::Reason::HandshakeFailed,
     "the printer broke off the nibble-mode handshake"},
    {vudovo::LinkFailure::StatusReplies, io::Reason::StatusReplies,
     "the printer gave status replies only, more than the program skips"},
    {vudovo::LinkFailure::ReplyNotUnderstood, io::Reason::ReplyNotUnderstood,
     "the printer's reply could not be read"},
    {vudovo::LinkFailure::EscCancelled, io::Reason::Cancelled, "the wait was cancelled with Esc"},
};

}  // namespace

int Run::link(const std::function<void()>& body) {
    vudovo::link_failure = vudovo::LinkFailure::None;
    try {
        body();
        return 0;
    } catch (const machine::ProgramExit& e) {
        if (e.status >= SIGNAL_BASE) {
            reason_ = io::Reason::Stopped;
        } else if (!e.reason.empty()) {
            error_ = e.reason;
            reason_ = e.code;
        } else {
            std::string screen = screen_text();
            for (char& c : screen)
                if (c == '\n') c = ' ';
            for (const LinkFailureText& f : LINK_FAILURES) {
                if (f.failure != vudovo::link_failure) continue;
                error_ = std::string(f.said) +
                         (screen.empty() ? "" : " (the program says: " + screen + ")");
                reason_ = f.reason;
            }
            if (error_.empty()) error_ = screen.empty() ? "the link to the printer failed" : screen;
        }
        if (reason_ == io::Reason::None) reason_ = io::Reason::PortFailed;
        return e.status;
    }
}

void Run::add_to_error(const std::string& more) {
    while (!error_.empty() &&
           (error_.back() == '.' || error_.back() == ' ' || error_.back() == '\n'))
        error_.pop_back();
    error_ += (error_.empty() ? "" : "; ") + more;
}

int Run::end(int status) {
    // A stop that came once the work was done (after the last write: no safe point was left to
    // take it at) ends as a stop, the document's status too.
    if (const int signo = session::StopGuard::requested_signal();
        signo != 0 && (status == 0 || status == OPERATION_REFUSED_STATUS)) {
        status = SIGNAL_BASE + signo;
        reason_ = io::Reason::Stopped;
        error_ = "stopped by signal " + std::to_string(signo) +
                 " once the work was done: all its writes were made";
    }
    // What the session found after the work (a file it could not write, the record's end) is
    // decided now, before the error or the document says anything.
    const OperationHost::Conclusion c = host_.ended(status, error_);
    if (c.status != status && !c.error.empty()) {
        add_to_error(c.error);
        if (reason_ == io::Reason::None || status == 0) reason_ = c.reason;
    }
    status = c.status;
    if (!error_.empty()) std::fprintf(stderr, "vudovo-service: %s\n", error_.c_str());
    if (o_.json) {
        json doc = {{"operation", operation_name(o_.command)},
                    {"port", o_.port},
                    {"device", host_.device()},
                    {"status", status}};
        if (!error_.empty()) {
            doc["error"] = error_;
            doc["reason"] =
                io::reason_code(reason_ != io::Reason::None ? reason_ : io::Reason::PortFailed);
        }
        if (const auto recorded = host_.recorded()) doc["recorded"] = *recorded;
        for (auto& [key, value] : result_.items()) doc[key] = value;
        // A printer's bytes that are not UTF-8 come out as U+FFFD, never as a crash; all but
        // ASCII as \u escapes, so that no C1 control (U+009B is CSI) or bidirectional override
        // in a device ID or a path reaches a terminal that shows the document.
        std::fputs((doc.dump(2, ' ', true, json::error_handler_t::replace) + "\n").c_str(), stdout);
    }
    // Standard output that cannot take what the run printed (a full disk, a closed pipe is
    // SIGPIPE's) fails the run: the record's end says so too.
    // (The words are said where every run's output is delivered.)
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        status = host_.output_failed(status, errno);
    return status;
}

std::string Run::screen_text() const {
    const std::string screen = pc_->screen().dump();
    std::string text;
    std::size_t start = 0;
    while (start < screen.size()) {  // the screen's rows that say something
        std::size_t end = screen.find('\n', start);
        if (end == std::string::npos) end = screen.size();
        std::string row = screen.substr(start, end - start);
        while (!row.empty() && row.back() == ' ') row.pop_back();
        const std::size_t first = row.find_first_not_of(' ');
        if (first != std::string::npos) text += (text.empty() ? "" : "\n") + row.substr(first);
        start = end + 1;
    }
    return text;
}

}  // namespace operations
