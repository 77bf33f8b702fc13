// SPDX-License-Identifier: MIT
// The EEPROM watch's recorder on a service record, as the session wires it, for tests.
#pragma once

#include <optional>
#include <string>

#include "records/service_record.h"
#include "session/eeprom_watch.h"

namespace test {

struct RecordRecorder final : session::WriteRecorder {
    explicit RecordRecorder(records::ServiceRecord& r) : record(r) {}
    std::optional<std::string> write(int address, int value, std::optional<int> old) override {
        return record.write(address, value, old);
    }
    records::ServiceRecord& record;
};

}  // namespace test
