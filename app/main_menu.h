#pragma once
// The main menu: shown once when the program starts without a command word.

#include <cstdint>

// Shows the menu, runs the chosen item and returns its status (0, or 1 for a failed benchmark or an
// item this build does not carry).
int32_t main_menu();
