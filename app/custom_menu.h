#pragma once
// The Custom Compute a Constant menu: the settings screen with the memory and disk they need, one option
// per setting, and option 0 to start the computation.

#include <cstdint>

class ComputeParameters;

// Loops until the computation is started and returns 0 after it; an error of the computation or of the I/O
// benchmark (option 11) passes out of the menu.
int32_t custom_compute_menu(ComputeParameters& params);
// Prints the screen; returns the lowest option allowed (1 when the computation cannot start).
uint64_t custom_settings_screen(const ComputeParameters& params);
// After the swap configuration changed: its minimum I/O sizes from minIO, the I/O buffer bytes and the
// memory figures that depend on them.
void apply_swap_configuration(ComputeParameters& params);
// Memory cap of option 13, clipped to the available-memory cap.
void apply_memory_cap(ComputeParameters& params, uint64_t bytes);
