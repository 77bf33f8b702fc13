// SPDX-License-Identifier: MIT
// The progress bar of a long operation, on standard error when it is a terminal: every phase
// (identify, read, write, verify) by its name, and the time left from what the remaining steps
// take: each step as long as the steps of its phase have taken so far, or, before any has, as
// long as the program's pauses make it.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace operations {

class Progress {
  public:
    struct Phase {
        const char* name;
        int steps;
        double seconds_per_step;  // the estimate until a step of the phase has been timed
    };
    // What the program's own pauses make a step on a real port: the identification's exchange,
    // an EEPROM read's negotiation and 16 reply bytes, a write frame and its 100 ms store time.
    static constexpr double IDENTIFY_S = 2.6;
    static constexpr double READ_S = 0.69;
    static constexpr double WRITE_S = 0.15;

    explicit Progress(std::vector<Phase> phases, bool shown = ::isatty(STDERR_FILENO) != 0)
        : phases_(std::move(phases)),
          timed_(phases_.size()),
          counted_(phases_.size()),
          shown_(shown) {}
    ~Progress() { finish(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // A step of `phase` begins, at an EEPROM address (or -1): the one before it has ended.
    void step(std::size_t phase, int address) {
        end_step();
        current_ = phase;
        started_ = std::chrono::steady_clock::now();
        in_step_ = true;
        draw(address);
    }
    // A phase's count of steps, once it is known.
    void set_steps(std::size_t phase, int steps) { phases_[phase].steps = steps; }
    // The last step has ended; the bar is left complete.
    void finish() {
        end_step();
        if (shown_ && drawn_) {
            draw(-1);
            std::fputs("\n", stderr);
        }
        drawn_ = false;
    }
    // Seconds the remaining steps will take, as far as is known.
    double seconds_left() const {
        double left = 0;
        for (std::size_t p = 0; p < phases_.size(); ++p) {
            const int remaining = phases_[p].steps - counted_[p] - (in_step_ && p == current_);
            const double each =
                counted_[p] > 0 ? timed_[p] / counted_[p] : phases_[p].seconds_per_step;
            left += remaining > 0 ? remaining * each : 0;
        }
        return left;
    }
    int done() const {
        int n = 0;
        for (int c : counted_) n += c;
        return n;
    }
    int total() const {
        int n = 0;
        for (const Phase& p : phases_) n += p.steps;
        return n;
    }

  private:
    void end_step() {
        if (!in_step_) return;
        timed_[current_] +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        ++counted_[current_];
        in_step_ = false;
    }
    void draw(int address) {
        if (!shown_) return;
        drawn_ = true;
        constexpr int WIDTH = 24;
        const int total_steps = total();
        const int filled = total_steps > 0 ? done() * WIDTH / total_steps : WIDTH;
        const int left = static_cast<int>(seconds_left() + 0.5);
        const std::string at = address >= 0 ? " " + two_hex(address) : "   ";
        std::fprintf(stderr, "\r%-8s%s [%-*s] %3d/%d  %d:%02d left ", phases_[current_].name,
                     at.c_str(), WIDTH, std::string(static_cast<std::size_t>(filled), '#').c_str(),
                     done(), total_steps, left / 60, left % 60);
        std::fflush(stderr);
    }
    static std::string two_hex(int v) {
        char s[4];
        std::snprintf(s, sizeof s, "%02X", v & 0xFF);
        return s;
    }

    std::vector<Phase> phases_;
    std::vector<double> timed_;  // seconds the counted steps of each phase took
    std::vector<int> counted_;   // steps of each phase that have ended
    std::size_t current_ = 0;
    bool in_step_ = false;
    std::chrono::steady_clock::time_point started_;
    bool shown_;
    bool drawn_ = false;
};

}  // namespace operations
