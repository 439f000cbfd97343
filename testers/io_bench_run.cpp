// The passes of the I/O Performance Analysis and its verdict.
#include <cmath>
#include <cstring>
#include <string>

#include "runtime/clock.h"
#include "runtime/console.h"
#include "runtime/fatal.h"
#include "runtime/heap.h"
#include "runtime/test_hold.h"
#include "runtime/text_format.h"
#include "storage/swap_records.h"
#include "storage/swap_space.h"
#include "testers/io_bench.h"
#include "testers/vst_streaming.h"

namespace {

constexpr uint64_t kGiB = 1073741824;

// A speed as printed: truncated; a pass too short to time (or moving nothing) must not turn into garbage.
uint64_t speed_u64(double v) {
    // Written as a negation so that not-a-number also gives 0, which a test for v <= 0 would let
    // through.
    if (!(v > 0)) return 0;
    // The literal rounds to 2^64 as a double; casting a value that large or larger to uint64_t is
    // undefined, so it becomes the largest integer.
    return v >= 18446744073709551615.0 ? ~uint64_t(0) : uint64_t(v);
}

double rate(double bytes, double seconds) { return seconds > 0 ? bytes / seconds : 0; }

void print_percent(uint64_t done, uint64_t total) {
    Console::print_label_f64_padded(4, "", 6, 'G', double(done) * 100.0 / double(total));
    Console::print("%", 'G');
    Console::apply_color('w');
}

// One timed pass of the test file: a plain or a strided request of the work block.
struct PassPlan {
    const char* label;
    unsigned char fill;
    bool strided;
    uint64_t block;   // strided: bytes per block (the global minimum I/O size)
    uint64_t blocks;  // strided: blocks per pass
};

// The sequential and strided measurements share this loop: time each pass, report the speed so far (and
// the ratio to `reference` for strided passes) and the percentage done.
double timed_passes(IOBenchSettings& s, bool writing, uint64_t n, const PassPlan& plan, double reference) {
    StatusScope scope(&s.status);
    scope.push(plan.label, 'W', kRedrawNow);
    // Filled before the clock starts, so the memory writes don't count as disk time.
    if (writing) std::memset(s.work, plan.fill, s.memory);
    if (n < 2) n = 2;
    const uint64_t pass_bytes = plan.strided ? plan.block * plan.blocks : s.memory;
    double seconds = 0, speed = 0;
    for (uint64_t i = 0; i < n; i++) {
        SwapFile& f = *s.test_file;
        const WallTime t0 = get_wall_time();
        if (!plan.strided) {
            // Pass i covers the i-th memory-sized stretch of the file, so n passes need a file of
            // at least n times memory.
            if (writing)
                f.write(i * s.memory, s.memory, s.work);
            else
                f.read(i * s.memory, s.memory, s.work);
        } else if (writing) {
            // Pass i starts at block i and takes blocks 8 apart: pass 0 uses blocks 0, 8, 16 and
            // pass 1 uses 1, 9, 17, so up to 8 passes touch separate blocks. A pass spans about 8
            // times the bytes it moves, so the file has to be that much larger than the work
            // block.
            f.write_strided(i * plan.block, 8 * plan.block, plan.blocks, plan.block, s.work);
        } else {
            f.read_strided(i * plan.block, 8 * plan.block, plan.blocks, plan.block, s.work);
        }
        seconds += seconds_between(get_wall_time(), t0);
        // Average over the passes so far, not the speed of the last one: 1 GiB in 2 seconds, then
        // 1 GiB in 1 second, shows 2/3 GiB/s.
        speed = rate(double(pass_bytes) * double(i + 1), seconds);
        scope.redraw(kRedrawNow);
        if (plan.strided)
            print_io_speed_ratio(speed_u64(speed), reference > 0 ? speed / reference : 0);
        else
            print_io_speed(speed_u64(speed));
        if (i + 1 < n) print_percent(i + 1, n);
    }
    Console::print("\n", ' ');
    return plan.strided ? (reference > 0 ? speed / reference : 0) : speed;
}

void print_lines(std::initializer_list<std::pair<char, const char*>> lines) {
    for (const auto& [color, text] : lines) Console::println(text, color);
}

void print_disk_bandwidth_advice() {
    print_lines({{'w', "    The best way to improve performance is to increase your disk bandwidth."},
                 {'w', "    For best performance on large computations, the disk bandwidth should be"},
                 {'w', "    at least double the compute speed. (Ratio > 2.0)"}});
}

// The three notes on the strided ratios share their advice: the ratio to aim at and which way to move the
// minimum I/O size.
void print_strided_note(double w, double r) {
    const char* direction = "increase";
    // One weak direction is enough for the two low notes, while the high note needs both above
    // 0.5. Write 0.2 with read 0.9 counts as somewhat low; 0.3 with 0.6 matches no case and prints
    // nothing.
    if (w < 0.125 || r < 0.125) {
        print_lines({{'R', "  - The threshold non-sequential I/O bandwidth is too low."},
                     {'Y', "    This may severely degrade performance for large computations that"},
                     {' ', "    require a lot of disk space."}});
    } else if (w < 0.25 || r < 0.25) {
        print_lines({{'Y', "  - The threshold non-sequential I/O bandwidth is somewhat low."},
                     {' ', "    This may result in sub-optimal performance for large computations that"},
                     {' ', "    require a lot of disk space."}});
    } else if (w > 0.5 && r > 0.5) {
        print_lines({{'Y', "  - Your threshold non-sequential I/O bandwidth is very high."},
                     {' ', "    This may cause sub-optimal algorithm selection for large computations."}});
        direction = "decrease";
    } else {
        return;
    }
    // 3 to 1 is a strided ratio of about 0.33, inside the band from 0.25 to 0.5 that gets no note.
    Console::println("    The optimal ratio between sequential/non-sequential I/O is about 3 to 1.", 'w');
    Console::println(std::string("    It is recommended to ") + direction +
                         " the \"Min I/O Size\" setting and re-run",
                     ' ');
    Console::println("    this benchmark.", ' ');
    Console::print("\n", ' ');
}

}  // namespace

// The argument is compute time over disk time, so above 1 the disks are faster. Upper bounds are
// exclusive: 6 seconds against 4 is 1.5 and gives 'T', not 'G'. A disk time of 0 after some
// computation gives infinity and thus 'B'.
char io_streaming_grade(double x) {
    if (x < 0.5) return 'R';
    if (x < 1.0) return 'Y';
    if (x < 1.5) return 'G';
    if (x < 3.0) return 'T';
    return 'B';  // also not a number
}

void print_io_speed(uint64_t v) {
    char color = 'B';
    // Steps at 512 MiB and at 1, 2 and 4 GiB per second. The last two bounds are one below a power
    // of two, so exactly 2 GiB is already 'T' and exactly 4 GiB is 'B'.
    if (v < 536870912)
        color = 'R';
    else if (v < kGiB)
        color = 'Y';
    else if (v <= 2147483647)
        color = 'G';
    else if (v <= 4294967295)
        color = 'T';
    Console::print_u64_bytes(v, color);
    Console::print("/s  ", ' ');
    if (v >= 16 * kGiB) Console::print("WTF?!?!", 'T');
    Console::apply_color('w');
}

void print_io_speed_ratio(uint64_t v, double ratio) {
    char color = 'G';
    // Same bounds as print_strided_note; exactly 0.5 stays 'G', and the 0 passed for a missing
    // reference speed shows as 'R'.
    if (ratio < 0.125)
        color = 'R';
    else if (ratio < 0.25)
        color = 'Y';
    else if (ratio > 0.5)
        color = 't';
    Console::apply_color(color);
    Console::print_u64_bytes(v, ' ');
    Console::print("/s  ", ' ');
    Console::apply_color('w');
}

void print_io_verdict(char grade) {
    switch (grade) {
        case 'B':
            print_lines({{'G', "  - This machine has sufficient disk bandwidth to handle any computation"},
                         {'G', "    without being significantly bottlenecked by disk access."}});
            break;
        case 'G':
            print_lines({{'Y', "  - The overall I/O speed is barely able to keep up with the CPU(s)."},
                         {'w', "    For small computations, this is okay. But large computations that"},
                         {'w', "    use a lot of disk will still be very limited by disk access."}});
            print_disk_bandwidth_advice();
            break;
        case 'Y':
            print_lines({{'Y', "  - The overall I/O speed is unable to keep up with the CPU(s)."},
                         {'w', "    Computations utilizing disk will be limited by disk access."}});
            print_disk_bandwidth_advice();
            break;
        case 'R':
            print_lines({{'R', "  - The overall I/O bandwidth is very poor compared to the CPU performance."},
                         {'w', "    Computations utilizing disk will be severely limited by disk access."}});
            print_disk_bandwidth_advice();
            break;
        // Grade 'T' lands here too: a ratio from 1.5 up to 3 gets neither text nor the closing
        // blank lines.
        default: return;
    }
    Console::println("\n");
}

void print_io_notes(double w, double r, double write_speed, double read_speed) {
    print_strided_note(w, r);
    // Reads at 500 MB/s against writes at 200 bring the note, 400 against 200 don't, and faster
    // writes pass without remark.
    if (read_speed > 2 * write_speed) {
        print_lines({{'Y', "  - Your write bandwidth is significantly lower than your read bandwidth."},
                     {'w', "    It is recommended to examine your storage configuration if you are"},
                     {' ', "    expecting balanced read/write speeds."}});
        Console::print("\n", ' ');
    }
}

double io_bench_sequential(IOBenchSettings& s, bool writing, uint64_t passes) {
    const PassPlan plan{writing ? "Sequential Write:         " : "Sequential Read:          ", 0x55, false, 0, 0};
    return timed_passes(s, writing, passes, plan, 0);
}

double io_bench_strided(IOBenchSettings& s, bool writing, uint64_t passes, double sequential_speed) {
    const uint64_t c = s.descriptor->minIO_logical;
    // Whole blocks only, so a strided pass stays within the work block: 1000 KiB of memory with
    // 256 KiB blocks gives 3 blocks, 768 KiB. A block size of 0 gives no blocks rather than a
    // division by zero.
    const PassPlan plan{writing ? "Threshold Strided Write:  " : "Threshold Strided Read:   ", 0x77, true, c,
                        c ? s.memory / c : 0};
    return timed_passes(s, writing, passes, plan, sequential_speed);
}

char io_bench_vst_streaming(IOBenchSettings& s) {
    StatusScope scope(&s.status);
    scope.push("VST Streaming: ", 'w', kRedrawNow);
    vst_streaming_result_t result{};
    vst_streaming_benchmark(result, *s.descriptor, s.work, s.memory, s.threads, &s.status);
    scope.redraw(kRedrawNow);
    Console::print("\n    Computation:  ", ' ');
    print_io_speed(speed_u64(rate(double(result.bytes), result.compute_seconds)));
    Console::print("\n    Disk I/O   :  ", ' ');
    print_io_speed(speed_u64(rate(double(result.bytes), result.disk_seconds)));
    Console::print("\n    Ratio      :  ", ' ');
    // Both speeds share the same byte count, so this is also disk speed over compute speed: 50
    // seconds of computation against 25 of disk gives 2.0.
    const double x = result.compute_seconds / result.disk_seconds;
    const char grade = io_streaming_grade(x);
    Console::println_f64(6, grade, x);
    Console::apply_color('w');
    return grade;
}

void IOBenchSettings::run() {
    // Its test file goes into the swap folders: never beside a computation that writes there.
    std::vector<std::unique_ptr<FolderLock>> locks;
    // Other descriptor types skip the lock. The local vector owns the locks until run returns, so
    // they cover all the passes.
    if (const auto* raid = dynamic_cast<const RaidDescriptor*>(descriptor))
        if (const std::string refusal = lock_swap_folders_for_tool(raid->config, locks); !refusal.empty())
            fatal_error(refusal);
    descriptor->allocate_buffers(nullptr);
    // Frees the block of an earlier run first; memory can be most of the machine's RAM, and two
    // such blocks may not fit together.
    release_table_block(work_holder.block);
    work_holder.block = heap_alloc(nullptr, memory, 4096);
    work = static_cast<char*>(work_holder.block);
    test_file = descriptor->create_file(file_size, L"nbr_benchtest.sf");
    // This pass must come first: it gives the reads their data. W is also the base of the strided
    // write ratio, as R is of the strided read ratio.
    const double W = io_bench_sequential(*this, true, 2);
    // Test seam: a test acts here with the test file written once and the analysis not done.
    test_hold("benchio");
    const double R = io_bench_sequential(*this, false, 2);
    const double w = io_bench_strided(*this, true, 2, W);
    const double r = io_bench_strided(*this, false, 2, R);
    const char grade = io_bench_vst_streaming(*this);
    Console::println("\nNotes:\n", ' ');
    print_io_verdict(grade);
    print_io_notes(w, r, W, R);
}
