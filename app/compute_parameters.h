#pragma once
// Everything that defines one computation (constant, algorithm, digits, output, threads, mode, swap
// configuration, memory cap) and the memory and disk figures derived from it. Every setter validates its
// value against the others: a refusal returns a static error text and leaves every field as it was; an
// acceptance recomputes the derived figures. The settings travel in a checkpoint as the
// "Compute Parameters" section.

#include <cstdint>
#include <string>

#include "storage/raid_descriptor.h"

class Checkpoint;
class nbr_Constant;
struct RunResources;
struct SessionSettings;

inline constexpr double kLog16Of10 = 0.8304820237218407;
inline constexpr uint64_t kMaxThreads = 256;
inline constexpr const char* kParameterOutOfRange = "Parameter out of range";

// The values that define a computation: one copyable record, so that a setter refusing a value gives every
// field back by restoring a copy.
struct ComputeValues {
    int32_t constant_id = 3;
    uint64_t param = 2;
    int32_t algorithm = 0;
    int32_t mode = 0;  // 0 in memory, 1 swap mode
    uint64_t p = 0;
    uint64_t dec = 0;
    uint64_t hex = 0;
    std::wstring path;
    int64_t digits_per_file = 0;
    uint64_t tds = 1;
    uint64_t minIO = 262144;
    uint64_t memory_cap = 0;  // not saved in checkpoints
    uint64_t ML = 0;
    uint64_t memTW = 0;
    uint64_t memIO = 0;
    uint64_t Osize = 0;
    uint64_t Msize = 0;
    uint64_t Fsize = 0;

    bool operator==(const ComputeValues&) const = default;
};

class ComputeParameters : public ComputeValues {
public:
    nbr_Constant* constant = nullptr;  // owned
    RaidDescriptor swap_config;

    ComputeParameters() = default;
    ComputeParameters(const ComputeParameters&) = delete;
    ComputeParameters& operator=(const ComputeParameters&) = delete;
    ~ComputeParameters();

    void init_defaults();

    void set_dec_unchecked(uint64_t value);
    void set_hex_unchecked(uint64_t value);
    // Null, or "Internal Error: Maximum Size Exceeded" when an estimate cannot be made or a figure
    // does not fit in 64 bits.
    const char* update_memory();
    void fit_working_memory();
    void fit_working_memory_if_swap();
    void refresh_memory();
    void drop_compression_if_small();

    const char* set_algorithm(int32_t index);
    const char* set_dec(uint64_t value);
    const char* set_hex(uint64_t value);
    const char* set_digits_per_file(int64_t n);
    const char* set_mode(int32_t value);
    // Refused ("Parameter out of range") beyond the largest memory the program counts with
    // (kAvailableMemoryCap): a larger cap, in the sums with the other figures and the heap's own bytes,
    // would leave the signed 64-bit sizes the allocator and the reports work in.
    const char* set_memory_cap(uint64_t bytes);
    const char* set_minIO(uint64_t bytes);
    int set_threads(uint64_t n);
    const char* set_output_path(const wchar_t* folder);

    // The bodies of the "-T" and "-M" options, given the text after the ':'.
    int option_T(const std::string& parameter);
    const char* option_M(const std::string& parameter);

    // Defined with the constant registry (constants/).
    void make_constant(int32_t id, uint64_t parameter);
    const char* set_constant(int32_t id, uint64_t parameter);

    bool has_swap_mode() const;  // the algorithm has a swap-mode implementation
    int32_t algorithm_count() const;

    // The constant's short name, long name, algorithm short name and algorithm name.
    void constant_names(std::string& short_name, std::string& long_name, std::string& algorithm_short,
                        std::string& algorithm_long) const;
    void print_constant_name() const;
    void print_algorithm_name() const;
    void print_algorithm_description() const;

    // What the run's session copies.
    SessionSettings session_settings();
    // The run's threads, work buffer size and swap space (which records its peak use), before any memory
    // is reserved.
    RunResources planned_resources();

    std::wstring checkpoint_section() const;
    void write_checkpoint_section(Checkpoint& checkpoint) const;
    void read_checkpoint_section(Checkpoint& checkpoint);
    // The section read back replaced by the present values, so that the next write carries them (a path
    // flagged failed at the resume).
    void rewrite_checkpoint_section(Checkpoint& checkpoint) const;

    // Swap folders that reach out of the working folder made absolute (anchored_swap_folder), before the
    // run writes them into its checkpoint: a moved working folder still finds its records.
    void anchor_swap_paths();

    // The output folder (the digit files) and the working folder (the validation report, a swap-mode run's
    // checkpoint) take a new file, or the program ends with status 1 naming the folder and the reason: a
    // run must not compute for hours into a folder that refuses its result.
    void check_result_folders(bool resumed) const;

    // The computation driver: returns the computation time in seconds.
    double run(char* last_digits, Checkpoint* loaded);

private:
    const char* finish_digit_setting(uint64_t old_dec);

    uint64_t section_frame_ = 0;  // the checkpoint frame the section was read from
};
