// The progress bar of a long operation, on standard error when it is a terminal.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace host {

class Progress {
  public:
    explicit Progress(int total) : total_(total), shown_(::isatty(STDERR_FILENO) != 0) {}
    ~Progress() {
        if (shown_ && drawn_) std::fputs("\n", stderr);
    }
    void at(int done, int address) {
        if (!shown_) return;
        drawn_ = true;
        constexpr int WIDTH = 30;
        const auto elapsed = std::chrono::steady_clock::now() - start_;
        const double seconds = std::chrono::duration<double>(elapsed).count();
        const int left = done > 0 ? static_cast<int>(seconds / done * (total_ - done) + 0.5) : 0;
        const int filled = total_ > 0 ? done * WIDTH / total_ : WIDTH;
        std::fprintf(stderr, "\rEEPROM %02X  [%-*s] %3d/%d  %d:%02d left ", address & 0xFF, WIDTH,
                     std::string(static_cast<std::size_t>(filled), '#').c_str(), done, total_,
                     left / 60, left % 60);
        std::fflush(stderr);
    }

  private:
    int total_;
    bool shown_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace host
