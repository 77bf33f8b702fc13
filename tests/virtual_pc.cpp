// SPDX-License-Identifier: MIT
#include "virtual_pc.h"

#include "app/app.h"

namespace test {

int VirtualPc::program_main() {
    return vudovo::main();
}

namespace {

// Each match of head yields the byte right after it, so repeated addresses stay in the list, in
// stream order.
std::vector<int> frame_addresses(const std::string& received, const std::string& head) {
    std::vector<int> addresses;
    for (auto p = received.find(head); p != std::string::npos; p = received.find(head, p + 1)) {
        // A head that ends the stream has no address byte and is skipped.
        if (p + head.size() < received.size()) {
            // Without the unsigned cast, an address such as 0x80 could come out negative.
            addresses.push_back(static_cast<unsigned char>(received[p + head.size()]));
        }
    }
    return addresses;
}

}  // namespace

std::vector<int> eeprom_writes(const std::string& received) {
    // Must stay equal to the start of eeprom_write_frame, up to its address.
    return frame_addresses(received, bytes({0x1B, 0x7C, 0x00, 0x05, 0x00, 0x03, 0xFC, 0x81}));
}

std::vector<int> eeprom_reads(const std::string& received) {
    return frame_addresses(received, bytes({0x1B, 0x7C, 0x00, 0x04, 0x00, 0x21, 0xDE, 0x11}));
}

}  // namespace test
