// SPDX-License-Identifier: MIT
// An operation's host for tests: a channel, a backup and an undo each set by the test.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "operations/operations.h"

namespace test {

struct TestHost final : operations::OperationHost {
    ports::ReplyReader* channel = nullptr;
    // Set: a backup is made before the first write, by this.
    std::function<std::optional<std::string>(const operations::EepromBytes&, const std::string&)>
        backup;
    std::function<void(const std::string&)> on_undoing;

    ports::ReplyReader* replies() override { return channel; }
    bool backs_up() const override { return static_cast<bool>(backup); }
    std::optional<std::string> back_up(const operations::EepromBytes& bytes,
                                       const std::string& model) override {
        return backup(bytes, model);
    }
    void undoing(const std::string& session) override {
        if (on_undoing) on_undoing(session);
    }
};

}  // namespace test
