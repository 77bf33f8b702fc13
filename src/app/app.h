// SPDX-License-Identifier: MIT
// Program entry, boot process and service menus.
#pragma once

#include "service/service.h"

namespace vudovo {

extern ModelEntry model_table[MODEL_TABLE_ROWS];
extern int boot_choice;

int main();
ModelEntry* build_model_table();
int select_model(ModelEntry* table);
int boot_menu(ModelEntry* table);
void show_model_check();

void service_items_menu();
void adjustment_menu();
void maintenance_menu();

}  // namespace vudovo
