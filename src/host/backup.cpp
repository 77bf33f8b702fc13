// SPDX-License-Identifier: MIT
#include "host/backup.h"

#include "io/shown_text.h"
#include "machine/machine.h"
#include "operations/dump_file.h"
#include "operations/operations.h"
#include "session/backups.h"

namespace host {

namespace {

// A reason as the middle of a sentence: the program's screen text without its full stop.
std::string reason_of(std::string text) {
    // Works from the end only: "Not ready. \n" becomes "Not ready", while a full stop inside the
    // text stays. The empty check guards back() when everything is stripped.
    while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\n'))
        text.pop_back();
    return text;
}

}  // namespace

std::optional<std::string> back_up_eeprom(session::Session& session, machine::Machine& pc,
                                          const std::function<void(int)>& progress,
                                          std::string& error, int& status) {
    operations::EepromBytes bytes{};
    std::string model;
    int read = 0;
    status = operations::read_eeprom_image(
        &session.replies(), pc, bytes, model,
        [&](int done) {
            // Keeps the latest progress figure for the message about a stop, even when the caller
            // passes no progress function.
            read = done;
            if (progress) progress(done);
        },
        error);
    const std::string nothing = "no backup was made and nothing was written";
    // A stop has to be told apart before the general failure test below, which its non-zero status
    // would also meet.
    if (status >= 128) {
        error = "stopped during the EEPROM backup, after " + std::to_string(read) +
                " of 256 reads; " + nothing;
        return std::nullopt;
    }
    if (status != 0) {
        // The reader's own text becomes the middle of this sentence, so its closing full stop goes
        // before the semicolon is added.
        error = "the EEPROM backup could not be read: " + reason_of(error) + "; " + nothing +
                " (--no-backup goes on without one)";
        return std::nullopt;
    }
    auto path = save_backup(session, bytes, model, error);
    if (!path) {
        // save_backup reports failure only through its empty result and the error text, so the
        // exit status, still 0 from the read, is set here.
        status = session::SETUP_STATUS;
        error += "; nothing was written (--no-backup goes on without one)";
    }
    return path;
}

std::optional<std::string> save_backup(session::Session& session,
                                       const operations::EepromBytes& bytes,
                                       const std::string& model, std::string& error) {
    // The model is passed on before the file is saved, so the session has been told of it even if
    // saving fails.
    session.name_device(model);
    auto path = session::save_backup(bytes, model, error);
    if (!path) return path;
    // A backup the record does not name could not undo what follows: no write is made.
    if (auto e = session.set_backup(*path)) {
        // The file remains on disk, so the message gives its path, yet the caller gets nothing
        // back, just as when no file was saved.
        error = "the backup " + io::shown_path(*path) + " was made, but " + *e;
        return std::nullopt;
    }
    return path;
}

}  // namespace host
