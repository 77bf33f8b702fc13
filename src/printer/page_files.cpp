// SPDX-License-Identifier: MIT
#include "printer/page_files.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

#include "io/files.h"
#include "printer/png_writer.h"

namespace printer {

// The background writer: one thread, one sheet at a time, results collected for the renderer's
// thread to announce.
class PageFiles::Writer {
  public:
    explicit Writer(PageFiles& pages) : pages_(pages), thread_([this] { run(); }) {}
    ~Writer() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    // Hands a sheet over, once the one before it is written.
    void submit(Sheet sheet) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !job_; });
        job_ = std::move(sheet);
        changed_.notify_all();
    }
    void wait_idle() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !job_; });
    }
    std::vector<std::pair<std::string, std::string>> take_done() {
        if (!has_done_.load(std::memory_order_acquire)) return {};
        std::lock_guard lock(mutex_);
        has_done_.store(false, std::memory_order_relaxed);
        return std::exchange(done_, {});
    }

  private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return stop_ || job_; });
            if (!job_) return;
            lock.unlock();
            std::string path, error;
            std::tie(path, error) = pages_.write_now(*job_);
            lock.lock();
            done_.emplace_back(path, error);
            has_done_.store(true, std::memory_order_release);
            job_.reset();
            changed_.notify_all();
        }
    }

    PageFiles& pages_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Sheet> job_;
    std::vector<std::pair<std::string, std::string>> done_;
    std::atomic<bool> has_done_{false};  // a cheap look before the lock, on every status read
    bool stop_ = false;
    std::thread thread_;  // last: it starts once everything it uses stands
};

PageFiles::PageFiles() = default;
PageFiles::~PageFiles() = default;

void PageFiles::set_directory(std::string dir) {
    directory_ = std::move(dir);
    constexpr unsigned STALE_PAGE_TEMPORARY_S = 60;
    if (!directory_.empty())
        io::remove_stale_temporaries(directory_, ".page-", STALE_PAGE_TEMPORARY_S);
}

std::string PageFiles::next_page_path(std::string& error) {
    // Bounded, and only "no such file" means free: a directory that cannot be searched, or a
    // name too long, ends the search with its reason.
    constexpr int LAST_PAGE_NUMBER = 99999;
    while (next_page_number_ <= LAST_PAGE_NUMBER) {
        char name[32];
        std::snprintf(name, sizeof name, "page-%04d.png", next_page_number_);
        std::string path = directory_ + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            ++next_page_number_;
            continue;
        }
        if (errno == ENOENT) return path;
        error = "cannot use pages directory " + directory_ + ": " + std::strerror(errno);
        return {};
    }
    error = "no free page name left in " + directory_;
    return {};
}

void PageFiles::set_background_writer(bool on) {
    if (on && !writer_) writer_ = std::make_unique<Writer>(*this);
    if (!on && writer_) {
        wait_for_pages();
        writer_.reset();
    }
}

void PageFiles::submit(Sheet sheet) {
    writer_->submit(std::move(sheet));
}

void PageFiles::deliver_written_pages() {
    if (!writer_) return;
    for (const auto& [path, error] : writer_->take_done()) announce(path, error);
}

void PageFiles::wait_for_pages() {
    if (!writer_) return;
    writer_->wait_idle();
    deliver_written_pages();
}

std::pair<std::string, std::string> PageFiles::write_now(const Sheet& sheet) {
    // A name taken meanwhile by someone else is skipped; nothing is ever overwritten.
    constexpr int ATTEMPTS = 16;
    std::string path, error;
    for (int attempt = 0; attempt < ATTEMPTS && error.empty(); ++attempt) {
        path = next_page_path(error);
        if (path.empty()) break;
        bool taken = false;
        if (auto e = write_sheet_png(sheet, path, &taken, file_mode_)) {
            path.clear();
            if (!taken) error = *e;
        } else {
            ++next_page_number_;
            break;
        }
    }
    return {path, error};
}

}  // namespace printer
