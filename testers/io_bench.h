#pragma once
// The I/O Performance Analysis: how fast the swap paths write and read a test file sequentially, how much of
// that survives access in blocks of the minimum I/O size eight blocks apart, and whether the disks keep up
// with the streaming computation of an out-of-core VST transform. Main menu item 2 (`menu`), the "benchio"
// command (app/) and option 11 of the custom menu all end in `run`.

#include <cstdint>
#include <memory>

#include "runtime/status_line.h"
#include "runtime/table_holder.h"
#include "storage/raid_descriptor.h"

struct IOBenchSettings {
    RaidDescriptor own_descriptor;               // used unless init_from_params hands another one
    SwapDescriptor* descriptor = &own_descriptor;  // not owned; every action goes through it
    uint64_t memory = 0;                         // work block: one sequential request
    uint64_t file_size = 0;                      // the test file
    uint64_t minIO = 262144;                     // per path; the descriptor derives the global size
    uint64_t threads = 1;                        // of the streaming computation
    uint64_t io_buffer_bytes = 0;                // the descriptor's buffer_total at the last refresh
    TableHolder work_holder;                     // the work block of the last run
    std::unique_ptr<SwapFile> test_file;         // "nbr_benchtest.sf" of the last run
    char* work = nullptr;
    StatusLine status{false, kStatusWidth, 1.0};

    IOBenchSettings() = default;
    IOBenchSettings(const IOBenchSettings&) = delete;
    IOBenchSettings& operator=(const IOBenchSettings&) = delete;

    // 31/32 of the available memory, a file 8 times that, every online processor, then the refresh.
    void init_defaults();
    // The custom computation's own configuration, working memory and threads.
    void init_from_params(SwapDescriptor* swap, uint64_t memory_bytes, uint64_t thread_count);

    // The I/O buffer total, memory at least twice it and at least what the streaming pass needs with these
    // threads (the test file growing with it, so every pass stays inside the file), and the descriptor's
    // minimum I/O sizes.
    void refresh();
    // Memory and file size as the "-M" option and menu item 1 set them.
    void set_memory(uint64_t bytes);
    // Below 4096 (0 included) becomes 4096, as the swap configuration's own prompt does: the strided passes
    // need a block size.
    void set_min_io(uint64_t bytes);
    // An empty configuration becomes the default path; false (the reason printed in red) when it cannot.
    bool ensure_swap_paths();

    // The settings screen until option 0; then the analysis. 1 when it cannot start, else 0.
    int32_t menu();
    // Test file, sequential, strided and streaming passes, verdict. Failures raise.
    void run();
};

// The measurements behind run, one per pass. Speeds in bytes per second; the strided forms return the ratio
// of the strided speed to the given sequential speed.
double io_bench_sequential(IOBenchSettings& s, bool writing, uint64_t passes);
double io_bench_strided(IOBenchSettings& s, bool writing, uint64_t passes, double sequential_speed);
char io_bench_vst_streaming(IOBenchSettings& s);

// Grade of the ratio of computation time to disk time: R, Y, G, T, B from worst to best.
char io_streaming_grade(double ratio);
void print_io_speed(uint64_t bytes_per_second);
void print_io_speed_ratio(uint64_t bytes_per_second, double ratio);
void print_io_verdict(char grade);
// The notes on the strided ratios and on the read/write balance.
void print_io_notes(double write_ratio, double read_ratio, double write_speed, double read_speed);
