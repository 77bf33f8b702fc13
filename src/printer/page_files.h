// SPDX-License-Identifier: MIT
// The pages as files: each finished sheet with ink on it written as the next free
// page-NNNN.png of the pages directory (never over a file), now or by a writer thread of its
// own, and announced on the renderer's thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "printer/sheet.h"

namespace printer {

class PageFiles {
  public:
    PageFiles();
    ~PageFiles();
    PageFiles(const PageFiles&) = delete;
    PageFiles& operator=(const PageFiles&) = delete;

    // Where finished pages go; empty: none are written. Also removes page temporaries that a
    // killed session left there (a minute old or more: a page is written in milliseconds, and
    // another session may be writing one now).
    void set_directory(std::string dir);
    // The permission bits of the pages written (0600 in the program's private state directory);
    // 0: what the umask gives.
    void set_file_mode(unsigned mode) { file_mode_ = mode; }
    bool writes() const { return !directory_.empty(); }
    // Called for each sheet written or that could not be: the PNG's path, or why not. With the
    // background writer, from deliver_written_pages() or wait_for_pages() on the caller's thread.
    void on_written(std::function<void(const std::string& path, const std::string& error)> f) {
        on_written_ = std::move(f);
    }
    // Pages written by a thread of their own, so that an eject never waits for a file: a sheet
    // is handed over and the next one starts at once. One sheet is written at a time; a sheet
    // handed over while the one before is still being written waits for it, so no more than two
    // sheets are ever in memory.
    void set_background_writer(bool on);
    bool background() const { return writer_ != nullptr; }

    // A finished sheet written as the next page at once: its path, or why not (announced by
    // announce(), once the renderer has started the next sheet).
    std::pair<std::string, std::string> write_now(const Sheet& sheet);
    void announce(const std::string& path, const std::string& error) {
        if (on_written_ && (!path.empty() || !error.empty())) on_written_(path, error);
    }
    // A finished sheet handed to the background writer.
    void submit(Sheet sheet);
    // Announces the pages the writer has finished since the last call.
    void deliver_written_pages();
    // Waits until every page handed over is written, and announces them.
    void wait_for_pages();

  private:
    class Writer;
    // The first free page name, or empty with `error` set.
    std::string next_page_path(std::string& error);

    unsigned file_mode_ = 0;
    std::string directory_;
    std::function<void(const std::string&, const std::string&)> on_written_;
    int next_page_number_ = 1;  // the writer thread's alone while it runs
    std::unique_ptr<Writer> writer_;
};

}  // namespace printer
