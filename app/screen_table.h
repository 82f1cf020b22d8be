// Every button table of the program and every other bitmap it draws by name, in
// two lists, for the checks and the asset generator that walk them all
// (button_tables and named_bitmaps of kit/buttons.h). A new screen adds its
// tables and bitmaps here.
#pragma once

#include <span>

#include "kit/buttons.h"

std::span<const ButtonTableEntry> screen_button_tables();
std::span<const NamedBitmap> screen_named_bitmaps();

// Hands both lists to the screen kit. The program does this once at start-up,
// before it checks that its files are there.
void install_screen_table();
