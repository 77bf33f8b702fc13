// SPDX-License-Identifier: MIT
// One entry point per service screen, and the helpers the screens expose to tests.
#pragma once

namespace vudovo {

// A row of the model table the boot process builds: the destination the market destination
// screen lists, and the model it names.
struct ModelEntry {
    char destination_name[24];
    char model_name[20];
    char note[32];
};

constexpr int MODEL_TABLE_ROWS = 2;

// Market destination
void market_destination_check();
void show_market_destination();
const char* market_destination_name(int code);
int select_destination(ModelEntry* table);
void change_destination(int row);
void write_destination_common(int row);
void write_destination_record(int row);

// Head angular adjustment
void head_angular_adjustment();
void move_carriage_to_adjustment_position();
void return_carriage_home();

// Bi-directional adjustment
constexpr int BIDI_ADJUST_MIN = -34;
constexpr int BIDI_ADJUST_MAX = 34;
void bidirectional_adjustment();
void adjust_bidirectional();
void print_bidi_adjustment_patterns();
void show_present_bidi_value();

// Head cleaning
void head_cleaning();

// Initial ink charge
void ink_charge_flag_reset();
void write_ink_charge_flag();

// Protect counter
void protect_counter_check();
void show_protect_counter();
void confirm_pad_replaced();
void clear_protect_counter();

// Reset operation after repair
void reset_operation();
int wait_enter_or_esc();

// Control command display
void show_control_commands();

}  // namespace vudovo
