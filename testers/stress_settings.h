#pragma once
// The Component Stress Tester: its settings, the settings menu (main menu item 1) and the endless loop
// of iterations, each running the enabled algorithms' tests (stress_test.h) in one test block taken
// once for the whole loop. The "stress" command fills the settings from its arguments (app/).

#include <cstdint>

struct StressSettings {
    uint64_t memory = 0;            // bytes of the test block
    uint64_t threads = 1;
    uint64_t seconds_per_test = 0;  // 0 still runs one period of each test
    bool stop_on_error = true;
    bool test_bkt = true;
    bool test_fft = true;
    bool test_hnt = true;
    bool test_vst = true;

    // 31/32 of the available memory, every online processor, 120 seconds per test, everything on.
    void init_defaults();
    void set_all_tests(bool enabled);
    bool any_test() const { return test_bkt || test_fft || test_hnt || test_vst; }

    // Until option 0 starts the loop; returns the loop's status.
    int32_t menu();
    // Iterates until a failed iteration stops it (stop_on_error), then returns 1 after "Errors
    // encountered. Stopping test..."; also returns 1 when none of the enabled tests could run at all.
    // Without stop_on_error a failure never ends it.
    int32_t run() const;
};

// Memory caps above this are stored as it.
inline constexpr uint64_t kStressMemoryCap = 0x77fffffffffffff1ull;
