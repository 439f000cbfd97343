#pragma once
// The state of one computation run, handed by the computation driver to the constant's driver and from
// there to the output stage: copies of the settings, the constant's names, the run's resources (one
// record, from which every narrower view is derived), the checkpoint, the progress line, the clocks, the
// event log and the timer samples, the machine facts of the validation report, and the digit results the
// output stage fills.

#include <cstdint>
#include <string>
#include <vector>

#include "radix/digit_results.h"
#include "runtime/clock.h"
#include "runtime/event_log.h"
#include "runtime/status_line.h"
#include "session/run_resources.h"
#include "session/timer_samples.h"
#include "storage/swap_space.h"

class Checkpoint;
class DigitWriter;
class SwapFloat;
class SwapRecordBook;
struct AllocationHeap;
struct BigFloat;
struct TwiddleTables;

// What a run's session copies from the settings the user chose (app/ fills it from its ComputeParameters).
struct SessionSettings {
    std::string short_name;
    std::string long_name;
    std::string algorithm_short_name;
    std::string algorithm_name;
    uint64_t param = 0;
    uint64_t p = 0;
    uint64_t dec = 0;
    uint64_t hex = 0;
    int32_t mode = 0;
    std::wstring path;            // output folder; empty: the working directory
    int64_t digits_per_file = 0;  // 0 text, -1 one compressed file, else digits per file
};

// The settings it copies are its own fields (p, dec, mode, ...).
class ComputeSession : public SessionSettings {
public:
    Checkpoint* checkpoint;  // not owned
    RunResources resources;
    StatusLine status;
    std::wstring m_time_start;
    // Drawn for a new computation, kept by its checkpoint: the swap folders' owner records name the run by
    // it (storage/swap_owner.h).
    std::string run_token;
    // The lifecycle of a swap-mode run's folders (storage/swap_records.h), not owned; null in memory mode.
    // It claims the folders right before the run saves its first record, so a resume that fails while it
    // reopens its numbers changes no owner record, and marks the working folder before the first write.
    SwapRecordBook* records = nullptr;
    // A resumed checkpoint's lines of the book (the folders claimed, the records on flagged paths), by label.
    std::vector<std::pair<std::wstring, std::wstring>> records_lines;
    std::wstring time_end;
    TimerSamples timer_samples;
    EventLog event_log;
    Stopwatch stopwatch;
    double total_time = 0;

    DigitResults digits;  // filled by the output stage

    std::string cpu_brand;
    uint64_t cpu_count = 0;
    uint64_t physical_memory = 0;
    uint64_t cpu_frequency = 0;

    // Copies the settings, starts the clocks and, for a checkpoint loaded from a file, restores the
    // run-time state and the event log (the stored disk peak goes to the resources' swap space).
    ComputeSession(const SessionSettings& settings, const RunResources& resources, Checkpoint* checkpoint);
    ComputeSession(const ComputeSession&) = delete;
    ComputeSession& operator=(const ComputeSession&) = delete;
    ~ComputeSession() = default;

    // Binds the memory the run has reserved to the resources.
    void bind_memory(const TwiddleTables* tables, AllocationHeap* heap, void* work);
    // The swap-mode operations' view of the resources, made where it is used and never kept.
    SwapContext swap_context();

    // The swap folders' owner records, written once, right before the first record; a failure throws.
    void claim_swap_folders();

    void write_runtime_section();
    // Folds the running time into the totals, syncs the swap folders of the numbers saved since the last
    // write (a RAID 3 path flagged there is flagged in this checkpoint), then writes the checkpoint with
    // the run-time sections.
    void write_checkpoint();
    void restore_runtime();

    // Output stage (radix/).
    void write_hex_digits_B(const BigFloat& x);
    void convert_and_write_dec_B(const BigFloat& x);
    void write_hex_digits_S(const SwapFloat& x);
    void convert_and_write_dec_S(const SwapFloat& x);
    DigitWriter* make_digit_writer(uint32_t radix, const std::string& first_digits);
};
