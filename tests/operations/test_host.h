// SPDX-License-Identifier: MIT
// An operation's host for tests (a channel, a backup and an undo each set by the test), and an
// operation run on the virtual PC with its output caught.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "operations/operations.h"
#include "virtual_pc.h"

namespace test {

struct TestHost final : operations::OperationHost {
    ports::ReplyReader* channel = nullptr;
    // The virtual PC whose printer counts the writes it took (none without one).
    VirtualPc* pc = nullptr;
    std::string device_id;  // the port's IEEE 1284 device ID, as a port gives it
    // Set: a backup is made before the first write, by this.
    std::function<std::optional<std::string>(const operations::EepromBytes&, const std::string&)>
        backup;
    std::function<void(const std::string&)> on_undoing;
    // Set: what the session found once the operation's work was done.
    std::function<Conclusion(int, const std::string&)> conclusion;
    std::optional<bool> in_record;

    ports::ReplyReader* replies() override { return channel; }
    std::string device() const override { return device_id; }
    bool backs_up() const override { return static_cast<bool>(backup); }
    std::optional<std::string> back_up(const operations::EepromBytes& bytes,
                                       const std::string& model) override {
        return backup(bytes, model);
    }
    void undoing(const std::string& session) override {
        if (on_undoing) on_undoing(session);
    }
    Conclusion ended(int status, const std::string& error) override {
        return conclusion ? conclusion(status, error) : Conclusion{status, error, {}};
    }
    std::optional<bool> recorded() const override { return in_record; }
    std::size_t writes_taken() const override {
        return pc != nullptr ? eeprom_writes(pc->received()).size() : 0;
    }
};

// What an operation run by the tests gave: its status and standard output (stderr is dropped).
struct Operated {
    int status;
    std::string out;
};

inline Operated operate(VirtualPc& pc, std::vector<std::string> words,
                        operations::OperationRequest o = {}, TestHost host = {}) {
    o.command = std::move(words);
    if (host.pc == nullptr) host.pc = &pc;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int status = operations::run_operation(o, host, &pc.machine);
    Operated r{status, ::testing::internal::GetCapturedStdout()};
    ::testing::internal::GetCapturedStderr();
    return r;
}

}  // namespace test
