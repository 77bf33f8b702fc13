// SPDX-License-Identifier: MIT
#include "records/eeprom_map.h"

#include "commands/frames.h"

namespace records {

namespace {

struct AddressName {
    int first, last;
    const char* name;
};
// The EEPROM map as the program knows it.
constexpr AddressName EEPROM_NAMES[] = {
    {vudovo::EE_DESTINATION, vudovo::EE_DESTINATION, "destination"},
    {vudovo::EE_MODEL_NUMBER_LENGTH, vudovo::EE_MODEL_NUMBER_LENGTH, "model-number-length"},
    {vudovo::EE_MODEL_NUMBER, vudovo::EE_MODEL_NUMBER + 3, "model-number"},
    {vudovo::EE_DESTINATION_CLEARED_FIRST, vudovo::EE_DESTINATION_CLEARED_LAST,
     "destination-record"},
    {vudovo::EE_BID_ADJUSTMENT, vudovo::EE_BID_ADJUSTMENT, "bi-d-adjustment"},
    {vudovo::EE_DESTINATION_VARIANT, vudovo::EE_DESTINATION_VARIANT, "destination-variant"},
    {vudovo::EE_DESTINATION_CHANGE_1B, vudovo::EE_DESTINATION_CHANGE_1B, "destination-record"},
    {vudovo::EE_DESTINATION_CHANGED, vudovo::EE_DESTINATION_CHANGED, "destination-changed-flag"},
    {vudovo::EE_INK_CHARGE_FLAG, vudovo::EE_INK_CHARGE_FLAG + 1, "initial-ink-charge-flag"},
    {vudovo::EE_INK_COUNTER, vudovo::EE_INK_COUNTER + 1, "ink-counter"},
    {vudovo::EE_PROTECT_COUNTER, vudovo::EE_PROTECT_COUNTER, "protect-counter-low"},
    {vudovo::EE_PROTECT_COUNTER + 1, vudovo::EE_PROTECT_COUNTER + 1, "protect-counter-high"},
    {vudovo::EE_PROTECTION_COUNTER, vudovo::EE_PROTECTION_COUNTER + 1, "protection-counter"},
    {vudovo::EE_DESTINATION_CHANGE_6C, vudovo::EE_DESTINATION_CHANGE_6C, "destination-record"},
};

}  // namespace

std::string eeprom_address_name(int address) {
    for (const auto& n : EEPROM_NAMES) {
        if (address >= n.first && address <= n.last) return n.name;
    }
    return {};
}

}  // namespace records
