// ComputeParameters::run: one computation from settings to finished report.
#include "app/compute_driver.h"

#include <cstring>
#include <exception>
#include <optional>

#include "app/compute_parameters.h"
#include "app/run_folders.h"
#include "app/validation_report.h"
#include "constants/constant_registry.h"
#include "runtime/build_values.h"
#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/file.h"
#include "runtime/fatal.h"
#include "runtime/heap.h"
#include "runtime/sysinfo.h"
#include "runtime/test_hold.h"
#include "runtime/text_format.h"
#include "runtime/utf8.h"
#include "storage/checkpoint.h"
#include "storage/swap_records.h"
#include "session/compute_session.h"
#include "vst/vst_tables.h"

namespace {

// Releases the run's memory on every way out, an exception included. Blocks still live when an error
// unwinds the run are the failed work's, not leaks: only a run that ends normally is checked for leaks.
struct RunMemory {
    AllocationHeap heap{};
    bool heap_made = false;
    void* tables_buffer = nullptr;
    TwiddleTables tables{};
    const int exceptions_at_start = std::uncaught_exceptions();
    ~RunMemory() {
        if (!is_null_or_empty(tables_buffer)) heap_free(tables_buffer);
        if (!heap_made) return;
        if (std::uncaught_exceptions() > exceptions_at_start) AllocationHeap::destroy_after_error(&heap);
        else AllocationHeap::destroy(&heap);
    }
};

void print_step(const char* label, const char* event, ComputeSession& session) {
    Console::print(label);
    EventLog::add_event(&session.event_log, event);
}

// The swap configuration a swap-mode run uses: the user's, or the default path when none was given. Swap
// folders the user gave are never traded for the working folder: that would fill another disk.
void prepare_swap_space(ComputeParameters& params) {
    RaidDescriptor& swap = params.swap_config;
    if (!swap.is_valid()) {
        if (!swap.config.groups.empty())
            fatal_error("The swap configuration is not valid: a group has no path for data (RAID 3 needs two "
                        "paths or more).\nSwap mode does not fall back to the working folder when swap folders "
                        "are given.");
        if (const char* error = swap.configure_default_path()) fatal_error(error);
    }
    swap.ready = false;
    swap.minIO_physical = params.minIO;
    swap.minIO_logical = swap.config.logical_io_size(params.minIO);
}

void print_header(ComputeParameters& params) {
    Console::print_label_value_padded(12, "Constant:", "", ' ');
    params.print_constant_name();
    Console::apply_color('w');
    Console::print("\n");
    Console::print_label_value_padded(12, "Algorithm:", "", ' ');
    params.print_algorithm_name();
    Console::apply_color('w');
    Console::println("\n");
    Console::println_label_value_padded(22, "Decimal Digits:", format_u64_grouped(params.dec), 'G');
    Console::println_label_value_padded(22, "Hexadecimal Digits:",
                                        params.hex == 0 ? std::string("Disabled") : format_u64_grouped(params.hex),
                                        'G');
    Console::print("\n");
    Console::println_label_value_padded(12, "Threads:", format_u64(params.tds, kStylePlain), 'T');
    if (params.mode != 0) prepare_swap_space(params);
    Console::println_label_value_padded(12, "Mode:", params.mode == 0 ? "Ram Only" : "Swap Mode", 'T');
    if (params.mode != 0) {
        Console::print_label_value_padded(12, "Min I/O:", format_u64_bytes(params.swap_config.minIO_physical), 'T');
        Console::print("  ( ");
        Console::print(format_u64_bytes(params.swap_config.minIO_logical), 'T');
        Console::println(" global )", 'w');
    }
    Console::print("\n");
}

void print_times(const ComputeSession& session, bool resumed) {
    Console::print("\n");
    Console::println_label_value_padded_w(12, "Start Time:", session.m_time_start, 'Y');
    Console::println_label_value_padded_w(12, "End Time:", session.time_end, 'Y');
    Console::print("\n");
    Console::print("Total Computation Time:             ", 'G');
    Console::println_duration('Y', session.stopwatch.wall_seconds);
    Console::print("Total Time (with output + verify):  ", 'G');
    if (resumed)
        Console::println("N/A", 'Y');
    else
        Console::println_duration('Y', session.total_time);
    Console::apply_color('w');
    Console::print("\n");
}

void print_cpu_figures(const ComputeSession& session) {
    Console::print("CPU Utilization:        ", 'w');
    if (session.stopwatch.cpu_seconds > 0) {
        double utilisation = session.stopwatch.cpu_seconds * 100 / session.stopwatch.wall_seconds;
        Console::print_f64(6, 'Y', utilisation);
        Console::println(" %");
        Console::print("Multi-core Efficiency:  ", 'w');
        Console::print_f64(6, 'Y', utilisation / double(session.cpu_count == 0 ? 1 : session.cpu_count));
        Console::print(" %");
    } else {
        Console::println("Not Available", 'Y');
        Console::apply_color('w');
        Console::print("Multi-core Efficiency:  ", 'w');
        Console::print("Not Available", 'Y');
    }
    Console::println("\n", 'w');
}


// The heap of ML bytes and more, the twiddle tables and swap mode's I/O buffers, bound to the session.
void reserve_memory(ComputeParameters& params, RunMemory& memory, ComputeSession& session) {
    const uint64_t unit = nb::this_build().alignment;
    print_step("Reserving Working Memory...         ", "Reserving Working Memory", session);
    const uint64_t heap_bytes = params.ML + 1048576 + unit;
    AllocationHeap::create(&memory.heap, nullptr, heap_bytes);
    memory.heap_made = true;
    Console::println(format_u64_bytes(heap_bytes), 'G');
    Console::apply_color('w');

    print_step("Constructing Twiddle Tables...      ", "Constructing Twiddle Tables", session);
    const uint64_t bits = (params.p + 100) * 128;
    memory.tables_buffer = heap_alloc_or_empty(nullptr, twiddle_tables_bytes(bits), unit);
    advise_huge_pages(memory.tables_buffer, twiddle_tables_bytes(bits));
    if (!is_null_or_empty(memory.tables_buffer))
        build_twiddle_tables(memory.tables, static_cast<char*>(memory.tables_buffer), bits);
    Console::println(format_u64_bytes(params.memTW), 'G');
    Console::apply_color('w');

    print_step("Allocating I/O Buffers...           ", "Allocating I/O Buffers", session);
    if (params.mode != 0) params.swap_config.allocate_buffers(nullptr);
    Console::println(format_u64_bytes(params.memIO), params.memIO == 0 ? 'g' : 'G');
    Console::apply_color('w');

    const uintptr_t base = reinterpret_cast<uintptr_t>(memory.heap.base);
    char* work = reinterpret_cast<char*>((base + unit - 1) & ~uintptr_t(unit - 1));
    session.bind_memory(&memory.tables, &memory.heap, work);
}

// The constant's driver, in memory or in swap mode, and the closing figures of the session.
void compute(ComputeParameters& params, ComputeSession& session, const WallTime& start) {
    Console::print("\n");
    Console::println("Begin Computation:\n");
    EventLog::add_event(&session.event_log, "Begin Computation");

    session.stopwatch.start();
    if (params.mode == 0)
        params.constant->run_B(params.algorithm, session);
    else
        params.constant->run_S(params.algorithm, session);

    session.total_time = seconds_between(get_wall_time(), start);
    session.time_end = a_to_w_direct(current_date_text());
    session.timer_samples.record();
    EventLog::add_event(&session.event_log, "End Computation");
}

// The console summary and the validation file; returns the computation time in seconds.
double report(const ComputeParameters& params, const ComputeSession& session, bool resumed, char* last_digits) {
    print_times(session, resumed);
    print_cpu_figures(session);
    Console::print("Last Digits:  ");
    params.print_constant_name();
    Console::print("\n");
    print_last_digits(session);
    Console::print("\n");
    const DigitResults& digits = session.digits;
    if (last_digits != nullptr) std::memcpy(last_digits, digits.last_digits, sizeof digits.last_digits);
    print_system_info(session);
    write_validation_file(build_validation_text(session, !resumed));
    return session.stopwatch.wall_seconds;
}

}  // namespace

void print_last_digits(const ComputeSession& session) {
    const DigitResults& digits = session.digits;
    for (const LastDigitsRow& row : last_digit_rows(session.dec, digits.last_digits_start, digits.last_digits)) {
        for (std::size_t g = 0; g < row.digits.size(); g += 10) {
            Console::print(row.digits.substr(g, 10), 'Y');
            Console::apply_color('w');
            if (g + 10 <= row.digits.size()) Console::print(" ");
        }
        if (row.digits.size() == 50) {
            Console::print(" :  ");
            Console::println(format_u64_grouped(row.count), 'G');
            Console::apply_color('w');
        } else {
            Console::print("\n");
        }
    }
}

void print_system_info(const ComputeSession& session) {
    Console::apply_color('t');
    auto row = [](const char* label, const std::string& value) {
        Console::println_label_value_padded(20, label, value.empty() ? "Unable to Detect" : value, ' ');
    };
    row("Version:", std::string("0.6.7.9457 (Linux - ") + nb::this_build().name + ")");
    row("Processor(s):", session.cpu_brand);
    row("Logical Cores:", session.cpu_count == 0 ? "" : format_u64(session.cpu_count, kStylePlain));
    row("Physical Memory:", session.physical_memory == 0 ? "" : format_u64(session.physical_memory, kStyleGroupedBytes));
    if (session.cpu_frequency == 0) {
        row("CPU Frequency:", "");
    } else {
        Console::print_label_value_padded(20, "CPU Frequency:", format_u64_grouped(session.cpu_frequency), ' ');
        Console::println(" Hz  (frequency may be inaccurate)", 't');
    }
    Console::apply_color('w');
}

double ComputeParameters::run(char* last_digits, Checkpoint* loaded) {
    Console::println("\n");
    warn_insufficient_memory(ML + Osize);

    Checkpoint fresh(false);
    const bool resumed = loaded != nullptr;
    if (mode != 0) anchor_swap_paths();
    if (!resumed) write_checkpoint_section(fresh);
    Checkpoint* checkpoint = resumed ? loaded : &fresh;
    ComputeSession session(session_settings(), planned_resources(), checkpoint);
    print_header(*this);
    // Before anything is claimed or computed: a result that cannot be written would lose the whole run.
    check_result_folders(resumed);
    // The swap folders' lifecycle, from here to the end of the run (storage/swap_records.h).
    std::optional<SwapRecordBook> records;
    if (mode != 0) {
        records.emplace(swap_config.config, session.run_token, resumed);
        for (const auto& [label, value] : session.records_lines) records->restore_checkpoint_line(label, value);
        session.records = &*records;
        checkpoint->records = &*records;
    }
    // The book goes with this call; a loaded checkpoint outlives it.
    struct Detach {
        Checkpoint* checkpoint;
        ~Detach() { checkpoint->records = nullptr; }
    } detach{checkpoint};
    // A RAID 3 path lost while the run was stopped (its folder gone, or another folder at its path):
    // flagged (the user's answer) before the folders are locked, and into the checkpoint, so that later
    // resumes leave it out too.
    if (resumed && mode != 0 &&
        flag_unreachable_paths(swap_config.config, [&](const std::wstring& path) { return records->not_its_own(path); })) {
        records->note_flagged_at_resume();
        rewrite_checkpoint_section(*checkpoint);
    }
    // A second run on the same folders would replace, delete or rename this run's files: each folder is
    // locked for the run before anything in it is touched.
    const FolderLocks locks = lock_run_folders(*this, resumed, session.records);
    remove_stale_output_files(*this);

    const WallTime start = get_wall_time();
    Console::println_label_value_padded_w(12, "Start Time:", session.m_time_start, 'Y');
    Console::print("\n");
    // Test seam: a test acts here with this run's folders locked and nothing computed yet.
    test_hold("started");

    RunMemory memory;
    reserve_memory(*this, memory, session);
    compute(*this, session, start);
    const double seconds = report(*this, session, resumed, last_digits);
    // Only a finished run gets here: an error leaves the checkpoint and its numbers for the next start.
    // The digit files and the report are under their final names with their folders synced by now.
    if (records) {
        for (const std::string& line : records->finish(checkpoint)) Console::println(line, 'Y');
    }
    return seconds;
}
