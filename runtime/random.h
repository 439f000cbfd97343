#pragma once
// Values that must differ from draw to draw and from run to run, and that no pattern of the data they guard
// can anticipate: the bases of the saved numbers' check values, the tokens of runs.

#include <cstdint>

// 64 bits from the system's random source. Should that fail, the clocks, the process and a count of draws
// still make each draw differ from the others, though no longer unpredictably.
uint64_t draw_random_u64();
