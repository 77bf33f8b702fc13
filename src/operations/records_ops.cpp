// SPDX-License-Identifier: MIT
// records, record and report: the service record listed, one session shown whole, and one
// session written as a printable report. Talk to no printer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "io/files.h"
#include "io/shown_text.h"
#include "io/trace.h"
#include "operations/dump_file.h"
#include "operations/report_html.h"
#include "operations/run.h"
#include "ports/device_id.h"
#include "records/import.h"
#include "records/reading.h"

namespace operations {

namespace {

nlohmann::json optional_json(const std::optional<long>& v) {
    return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}

nlohmann::json session_json(const records::SessionRecord& s) {
    nlohmann::json writes = nlohmann::json::array();
    for (const records::WriteRow& w : s.writes)
        writes.push_back({{"address", io::hex_byte(w.address)},
                          {"name", w.name},
                          {"old", w.old ? nlohmann::json(*w.old) : nlohmann::json(nullptr)},
                          {"new", w.value},
                          {"time", w.time}});
    nlohmann::json commands = nlohmann::json::array();
    for (const records::ActionRow& a : s.actions)
        commands.push_back({{"command", a.kind}, {"time", a.time}});
    auto text_or_null = [](const std::string& t) {
        return t.empty() ? nlohmann::json(nullptr) : nlohmann::json(t);
    };
    return {{"id", s.id},
            {"started", s.started},
            {"ended", text_or_null(s.ended)},
            {"operation", s.operation},
            {"port", s.port},
            {"device", s.device},
            {"model", s.model},
            {"serial", s.serial},
            {"status", s.status ? nlohmann::json(*s.status) : nlohmann::json(nullptr)},
            {"imported", s.imported},
            {"reason", s.reason},
            {"signal", s.signal ? nlohmann::json(*s.signal) : nlohmann::json(nullptr)},
            {"summary", records::session_summary(s)},
            {"writes", writes},
            {"commands", commands},
            {"counter_before", optional_json(s.counter_before)},
            {"counter_after", optional_json(s.counter_after)},
            {"pages", s.pages},
            {"backup", text_or_null(s.backup)},
            {"undoes", text_or_null(s.undoes)},
            {"trace", text_or_null(s.trace)}};
}

// The record as the operations that read it open it; a notice of an import on stderr.
std::unique_ptr<records::Database> open_record(const OperationRequest& o, std::string& error) {
    std::string notice;
    auto db = records::open_for_reading(o.record, o.journal, error, notice);
    if (!notice.empty())
        std::fprintf(stderr, "vudovo-service: %s\n", io::shown_text(notice).c_str());
    return db;
}

// The session a word names, or the last, from the record; the error where there is none.
std::optional<records::SessionRecord> chosen_session(Run& run, std::string& error) {
    const OperationRequest& o = run.request();
    const auto record = open_record(o, error);
    if (!error.empty()) return std::nullopt;
    records::Database* db = record.get();
    const std::size_t name_words = 1;
    const std::string id = o.command.size() > name_words ? o.command[name_words] : "";
    auto s = records::find_session(db, id, error);
    if (!s && error.empty())
        error = id.empty() ? "the service record " + io::shown_path(o.record) + " holds no session"
                           : "no session " + io::shown_text(id) + " in the service record " +
                                 io::shown_path(o.record) + ": vudovo-service records lists them";
    return s;
}

// A page the session printed, read back only as the file this program wrote: a regular file of
// this user's, never through a link, a PNG, of a size a page can have.
std::optional<std::string> read_page(const std::string& path, std::string& bytes) {
    constexpr off_t MAX_PAGE = 64 << 20;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::string(std::strerror(errno));
    struct stat st {};
    std::string why;
    if (::fstat(fd, &st) != 0)
        why = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        why = "not a regular file";
    else if (st.st_uid != ::geteuid())
        why = "another user's file";
    else if (st.st_size > MAX_PAGE)
        why = "larger than a page can be";
    if (why.empty()) {
        bytes.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        if (got != bytes.size())
            why = "it could not be read whole";
        else if (bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0)
            why = "not a PNG";
    }
    ::close(fd);
    if (!why.empty()) {
        bytes.clear();
        return why;
    }
    return std::nullopt;
}

}  // namespace

int list_records(Run& run) {
    const OperationRequest& o = run.request();
    std::string error;
    const auto db = open_record(o, error);
    if (!error.empty())
        return run.end(run.fail(OPERATION_USAGE_STATUS, io::Reason::NoRecord, error));
    const bool by_port = (o.given & bit(Option::Port)) != 0;
    nlohmann::json list = nlohmann::json::array();
    int shown = 0;
    auto e =
        records::list_sessions(db.get(), {o.printer, o.since}, [&](records::SessionRecord&& s) {
            if (by_port && !ports::same_port(s.port, o.port)) return;
            ++shown;
            if (o.json) {
                list.push_back(session_json(s));
                return;
            }
            const std::string when = s.started.size() >= 16
                                         ? s.started.substr(0, 10) + " " + s.started.substr(11, 5)
                                         : s.started;
            const std::string& printer = records::printer_name(s.model, s.device);
            std::printf("%s  %s  %s  %s  %s  %s  %s\n", io::shown_text(when).c_str(),
                        io::shown_text(s.id).c_str(), io::shown_text(s.port).c_str(),
                        io::shown_text(printer.empty() ? "-" : printer).c_str(),
                        io::shown_text(s.serial.empty() ? "-" : s.serial).c_str(),
                        io::shown_text(records::session_summary(s)).c_str(),
                        records::end_words(s).c_str());
        });
    if (e) return run.end(run.fail(OPERATION_USAGE_STATUS, io::Reason::NoRecord, *e));
    if (!o.json && shown == 0) std::printf("No session in the service record matches.\n");
    run.result()["record"] = o.record;
    run.result()["sessions"] = list;
    return run.end(0);
}

int show_record(Run& run) {
    const OperationRequest& o = run.request();
    std::string error;
    const auto s = chosen_session(run, error);
    if (!s) return run.end(run.fail(OPERATION_USAGE_STATUS, io::Reason::NoRecord, error));
    run.result()["session"] = session_json(*s);
    if (o.json) return run.end(0);
    auto line = [](const char* what, const std::string& value) {
        if (!value.empty()) std::printf("%-10s %s\n", what, io::shown_text(value).c_str());
    };
    line("Session:", s->id + (s->operation.empty() ? "" : " (" + s->operation + ")"));
    line("Port:", s->port);
    line("Printer:", records::printer_name(s->model, s->device));
    line("Device ID:", records::device_id_beside(s->model, s->device));
    line("Serial:", s->serial);
    line("Began:", s->started);
    line("Ended:", s->ended.empty() ? "-" : s->ended);
    line("Result:", records::end_words(*s) +
                        (s->reason.empty() || s->reason == "done" ? "" : ": " + s->reason));
    line("Changed:", records::session_summary(*s));
    line("Backup:", s->backup);
    line("Undoes:", s->undoes);
    line("Trace:", s->trace);
    if (!s->writes.empty()) {
        std::printf("EEPROM writes (%zu):\n", s->writes.size());
        for (const records::WriteRow& w : s->writes)
            std::printf("  %s %-26s %s -> %s  %s\n", io::hex_byte(w.address).c_str(),
                        (w.name.empty() ? "-" : w.name).c_str(),
                        w.old ? io::hex_byte(*w.old).c_str() : "??", io::hex_byte(w.value).c_str(),
                        io::shown_text(w.time).c_str());
    }
    for (const records::ActionRow& a : s->actions)
        std::printf("Command:   %s at %s\n", io::shown_text(a.kind).c_str(),
                    io::shown_text(a.time).c_str());
    for (const std::string& p : s->pages) std::printf("Page:      %s\n", io::shown_text(p).c_str());
    return run.end(0);
}

int write_report(Run& run) {
    const OperationRequest& o = run.request();
    std::string error;
    const auto s = chosen_session(run, error);
    if (!s) return run.end(run.fail(OPERATION_USAGE_STATUS, io::Reason::NoRecord, error));
    std::string png, page;
    for (auto p = s->pages.rbegin(); p != s->pages.rend() && png.empty(); ++p) {
        if (auto why = read_page(*p, png))
            std::fprintf(stderr, "vudovo-service: the page %s is not in the report: %s\n",
                         io::shown_path(*p).c_str(), why->c_str());
        else
            page = *p;
    }
    const std::string html = report_html(*s, png, page);
    bool exists = false;
    const int err = io::write_new_file(o.output, html.data(), html.size(), 0, exists);
    if (err != 0)
        return run.end(run.fail(
            OPERATION_USAGE_STATUS, exists ? io::Reason::OutputExists : io::Reason::OutputFailed,
            exists ? "cannot create " + io::shown_path(o.output) +
                         ": it exists now; nothing was written"
                   : "cannot write " + io::shown_path(o.output) + ": " + std::strerror(err)));
    run.result()["session"] = s->id;
    run.result()["file"] = o.output;
    run.result()["page"] = page.empty() ? nlohmann::json(nullptr) : nlohmann::json(page);
    if (!o.json)
        std::printf("The report of session %s is in %s%s.\n", io::shown_text(s->id).c_str(),
                    io::shown_path(o.output).c_str(),
                    page.empty() ? "" : " (with the page it printed)");
    return run.end(0);
}

}  // namespace operations
