// SPDX-License-Identifier: MIT
// The file a trace goes to: checked before the session makes anything (a new file, a trace of
// ours to replace, a FIFO whose reader is there, a device), then opened as what was checked.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>

namespace io {

// The first line of every trace; an existing regular file is replaced by a trace only if its
// first line is this.
constexpr const char* TRACE_HEADER = "# vudovo-service trace";

// An output stream buffer on a file descriptor it does not own: a line at a time goes out
// whole through write_all at each flush; a failed write leaves errno with the disk's reason.
class DescriptorBuffer final : public std::streambuf {
  public:
    explicit DescriptorBuffer(int fd);
    ~DescriptorBuffer() override { sync(); }
    DescriptorBuffer(const DescriptorBuffer&) = delete;
    DescriptorBuffer& operator=(const DescriptorBuffer&) = delete;

  protected:
    int_type overflow(int_type c) override;
    int sync() override;

  private:
    int fd_;
    char buffer_[4096];
};

class TraceFile {
  public:
    TraceFile() = default;
    ~TraceFile();
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    // Whether `path` may take a trace, decided before anything is created; a FIFO or a device
    // is opened now, without waiting for a reader that may never come. The refusal, or nothing.
    std::optional<std::string> check(const std::string& path);
    // Opens what check() took: a new file made exclusively, a trace of ours emptied (the same
    // inode that was checked, never through a link), the FIFO or device as it was opened.
    std::optional<std::string> open();
    std::ostream* stream() { return stream_.get(); }
    // The open trace's descriptor, or -1.
    int descriptor() const { return fd_; }
    // A trace refused once open: closed, and removed where this session made it (a new file),
    // so that nothing of it is left in another file's name.
    void discard();

  private:
    std::string path_;
    int fd_ = -1;
    std::optional<struct stat> checked_;  // the trace of ours that the check found
    bool made_ = false;                   // open() made it
    std::unique_ptr<DescriptorBuffer> buffer_;
    std::unique_ptr<std::ostream> stream_;
};

}  // namespace io
