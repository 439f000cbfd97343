/*
 * Keeps the settings of one computation, checks changes to them and derives the precision, memory
 * and disk figures. The setters for digits, algorithm, mode and threads share one path: copy the
 * values, change them, call update_memory, and restore the copy on an error. In swap mode, digit
 * and mode changes run update_memory, fit_working_memory and update_memory again, since the fit
 * needs the minimum and the disk figure needs the fitted size. A checkpoint section carries the
 * same values, and reading it repeats the range checks. The constant object must exist before any
 * estimate is made.
 */
#include "app/compute_parameters.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include "constants/constant_registry.h"
#include "runtime/console.h"
#include "runtime/fatal.h"
#include "runtime/file.h"
#include "runtime/strings.h"
#include "runtime/sysinfo.h"
#include "runtime/text_format.h"
#include "runtime/utf8.h"
#include "session/compute_session.h"
#include "storage/checkpoint.h"
#include "vst/vst_tables.h"

namespace {

constexpr const char* kDigitsOutOfRange = "# of digits is out of range";
constexpr const char* kMaximumSize = "Internal Error: Maximum Size Exceeded";
constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();

// Compares without adding, because an unsigned sum would wrap silently: with b = 1, a = kU64Max is
// reported and a = kU64Max - 1 is not.
bool add_overflows(uint64_t a, uint64_t b) { return a > kU64Max - b; }

// Too few digits for compressed output (a disabled hexadecimal output never blocks it).
bool too_small_to_compress(uint64_t dec, uint64_t hex) { return dec <= 1048575 || hex - 1 <= 1048574; }

// A folder a run's results go to that cannot be written (removed, unmounted, read-only): the text the
// settings give, then the folder and the system's reason, so the user knows what to put back.
[[noreturn]] void refuse_unwritable_folder(const std::wstring& folder, bool resumed) {
    const std::string named = absolute_folder_text(w_to_utf8(folder));
    // The folder is tested again here to get the error number. If it has become writable since the
    // caller's test, err is 0 and EIO stands in, so the message still gives a reason.
    const int err = path_write_error(folder.c_str());
    fatal_error(std::string("Unable to write to path.\n") + named + ": " + std::strerror(err != 0 ? err : EIO) +
                (resumed ? "\nMake that folder writable again (or reconnect its drive) and start again to resume; "
                           "the checkpoint is kept."
                         : "\nMake that folder writable (or choose another) and start again; nothing was computed."));
}

}  // namespace

// A refused setting gives every value back; the constant's precision follows p.
class ComputeParametersState {
public:
    explicit ComputeParametersState(const ComputeParameters& c) : values_(c) {}
    uint64_t dec() const { return values_.dec; }
    // Assigns only the ComputeValues part, so the constant object and swap_config stay as they
    // are. A setter that changes either of those cannot rely on this to undo it. The values go
    // back first, because the constant is then updated from the restored p.
    void restore(ComputeParameters& c) const {
        static_cast<ComputeValues&>(c) = values_;
        c.constant->update_for_precision(c.p);
    }

private:
    const ComputeValues values_;
};

ComputeParameters::~ComputeParameters() { delete constant; }

void ComputeParameters::init_defaults() {
    // Every estimate goes through the multiplication engines, which the program's entry registers.
    delete constant;
    // Cleared at once so that the pointer never refers to the deleted object; make_constant
    // deletes it again, which is harmless on null.
    constant = nullptr;
    path.clear();
    swap_config.config.clear();
    swap_config.minIO_logical = swap_config.minIO_physical = 262144;
    swap_config.ready = false;
    constant_id = 3;
    param = 2;
    algorithm = 0;
    mode = 0;
    // Set before make_constant, which compares dec with the constant's largest digit count. The
    // call to set_dec_unchecked further down then derives hex and p, and needs the constant to
    // exist.
    dec = 50000000;
    make_constant(3, 2);
    algorithm = 0;
    mode = 0;
    digits_per_file = 0;
    tds = uint64_t(logical_processor_count());
    if (tds < 1) tds = 1;
    if (tds > kMaxThreads) tds = kMaxThreads;
    minIO = 262144;
    // Takes 31/32 of the physical memory, so 32 GiB gives a cap of 31 GiB. Dividing first keeps
    // the product from overflowing.
    memory_cap = available_physical_memory() / 32 * 31;
    ML = 0;
    set_dec_unchecked(50000000);
    update_memory();
}

// Derives hex and p without any range check; callers check afterwards or pass a known value. For
// 50,000,000 decimal digits x is about 41,524,101.19, so hex is 41,524,102 and p is 41,524,102 /
// 16 + 2 = 2,595,258.
void ComputeParameters::set_dec_unchecked(uint64_t value) {
    dec = value;
    double x = double(dec) * kLog16Of10;
    hex = uint64_t(x) + 1;
    p = hex / 16 + 2;
    constant->update_for_precision(p);
}

// The reverse derivation, rounding dec down: 1,000,000 hexadecimal digits give dec = 1,204,119 and
// p = 62,502. Here hex stays exactly as requested instead of being recomputed from dec.
void ComputeParameters::set_hex_unchecked(uint64_t value) {
    hex = value;
    double x = double(hex) / kLog16Of10;
    // Above 2^64 the conversion would be undefined; the range check refuses the result anyway.
    dec = x >= 18446744073709551616.0 ? kU64Max : uint64_t(x);
    p = hex / 16 + 2;
    constant->update_for_precision(p);
}

// Recomputes the derived figures from p, dec, the algorithm, the mode and the threads. An error
// can come after some fields have already changed, so a caller that must leave the settings intact
// needs its own copy to restore.
const char* ComputeParameters::update_memory() {
    // Keeps (p + 100) * 128 on the next line within 64 bits.
    if (p > kU64Max / 128 - 100) return kMaximumSize;
    memTW = twiddle_tables_bytes((p + 100) * 128);
    if (mode == 0) {
        uint64_t estimate = 0;
        if (!constant->get_memory_B(uint32_t(algorithm), p, dec, tds, &estimate)) return kMaximumSize;
        memIO = 0;
        Fsize = 0;
        Msize = estimate;
        // In memory mode the working size is the estimate itself, so any ML set earlier, for
        // example from a memory cap, is replaced.
        ML = estimate;
    } else if (mode == 1) {
        memIO = swap_config.buffer_total();
        uint64_t memory = 0, disk = 0;
        // Asked twice: with the present ML to learn the disk space for that much memory, then with
        // 0 to learn the minimum memory. Fsize must be taken between the calls, because the second
        // one reuses disk.
        constant->get_memory_S(uint32_t(algorithm), p, dec, ML, swap_config.minIO_logical, tds, &memory, &disk);
        Msize = memory;
        Fsize = disk;
        constant->get_memory_S(uint32_t(algorithm), p, dec, 0, swap_config.minIO_logical, tds, &memory, &disk);
        Msize = memory;
        if (ML < Msize) ML = Msize;
    }
    if (add_overflows(memIO, memTW)) return kMaximumSize;
    Osize = memIO + memTW;
    // ML + Osize is the total the menu shows as memory needed, so it must fit in 64 bits too.
    if (add_overflows(ML, Osize)) return kMaximumSize;
    return nullptr;
}

// Gives the work buffer whatever the cap leaves after the I/O buffers and tables, but never less
// than Msize. With a cap of 1000 and 300 for the others ML is 700; if Msize is 800 it becomes 800
// and the total exceeds the cap. The figures must be current, so update_memory comes first.
void ComputeParameters::fit_working_memory() {
    ML = memIO + memTW < memory_cap ? memory_cap - (memIO + memTW) : 0;
    if (ML < Msize) ML = Msize;
}

void ComputeParameters::fit_working_memory_if_swap() {
    if (mode == 1) fit_working_memory();
}

void ComputeParameters::refresh_memory() {
    fit_working_memory_if_swap();
    update_memory();
}

void ComputeParameters::drop_compression_if_small() {
    if (too_small_to_compress(dec, hex)) digits_per_file = 0;
}

// Calls the swap estimate with zero sizes and uses only its yes or no; the two figures are
// discarded.
bool ComputeParameters::has_swap_mode() const {
    uint64_t memory = 0, disk = 0;
    return constant->get_memory_S(uint32_t(algorithm), 0, 0, 0, 0, 0, &memory, &disk);
}

int32_t ComputeParameters::algorithm_count() const { return constant->algorithm_count; }

const char* ComputeParameters::set_algorithm(int32_t index) {
    if (index < 0 || index >= algorithm_count()) return "Invalid Algorithm";
    ComputeParametersState old(*this);
    algorithm = index;
    // An algorithm without a swap implementation drops the run to memory mode. The copy was taken
    // earlier, so a failed estimate brings back the old mode as well as the old algorithm.
    if (!has_swap_mode()) mode = 0;
    if (const char* error = update_memory()) {
        old.restore(*this);
        return error;
    }
    return nullptr;
}

// Shared end of set_dec and set_hex: checks the derived values, then adjusts mode and compression
// to the new size. Callers still restore their copy on an error, because
// set_dec_unchecked(old_dec) recomputes hex and would turn a disabled hexadecimal output back on.
const char* ComputeParameters::finish_digit_setting(uint64_t old_dec) {
    if (dec <= 99 || p <= 4 || dec > constant->max_digits()) {
        set_dec_unchecked(old_dec);
        return kDigitsOutOfRange;
    }
    // Swap mode survives a digit change only from 10,000,000 digits upward.
    if (dec <= 9999999) mode = 0;
    drop_compression_if_small();
    const char* error = update_memory();
    if (error == nullptr && mode == 1) {
        // The first update supplies the new minimum and buffer sizes, the fit chooses ML from
        // them, and the second update recomputes the disk figure for that ML.
        fit_working_memory();
        error = update_memory();
    }
    return error;
}

const char* ComputeParameters::set_dec(uint64_t value) {
    ComputeParametersState old(*this);
    set_dec_unchecked(value);
    const char* error = finish_digit_setting(old.dec());
    if (error != nullptr) old.restore(*this);
    return error;
}

const char* ComputeParameters::set_hex(uint64_t value) {
    // Zero only disables the hexadecimal output: dec, p and the estimates stay. A later set_dec
    // derives hex again and so enables it.
    if (value == 0) {
        hex = 0;
        return nullptr;
    }
    ComputeParametersState old(*this);
    set_hex_unchecked(value);
    const char* error = finish_digit_setting(old.dec());
    if (error != nullptr) old.restore(*this);
    return error;
}

const char* ComputeParameters::set_digits_per_file(int64_t n) {
    if (n == 0) {
        digits_per_file = 0;
        return nullptr;
    }
    if (too_small_to_compress(dec, hex)) return "Too few digits to compress.";
    // The cast turns negative values into huge ones, so -1, which the menu shows as a single
    // compressed file, passes. The smallest positive size accepted is 1,000,000.
    if (uint64_t(n) <= 999999) return "Too few digits per file.";
    digits_per_file = n;
    return nullptr;
}

const char* ComputeParameters::set_mode(int32_t value) {
    if (value != 0 && value != 1) return "Invalid Mode";
    if (value == 1) {
        if (dec <= 999999) return "Too few digits for swap mode.";
        if (!has_swap_mode()) return "Invalid Mode";
    }
    ComputeParametersState old(*this);
    mode = value;
    const char* error = update_memory();
    if (error == nullptr && mode == 1) {
        fit_working_memory();
        error = update_memory();
    }
    if (error != nullptr) old.restore(*this);
    return error;
}

const char* ComputeParameters::set_memory_cap(uint64_t bytes) {
    if (bytes > kAvailableMemoryCap) return kParameterOutOfRange;
    memory_cap = bytes;
    // Osize is the value from the last update_memory. With 16 GiB allowed and 3 GiB of Osize, ML
    // becomes 13 GiB; in swap mode update_memory then raises it if the minimum is higher, and in
    // memory mode it puts the estimate in its place.
    ML = bytes >= Osize ? bytes - Osize : 0;
    update_memory();
    return nullptr;
}

const char* ComputeParameters::set_minIO(uint64_t bytes) {
    swap_config.minIO_physical = bytes;
    // minIO is kept at 4096 or more, and read_checkpoint_section refuses a smaller one. The
    // logical size must be set before update_memory, which passes it to the swap estimate.
    minIO = bytes < 4096 ? 4096 : bytes;
    swap_config.minIO_logical = swap_config.config.logical_io_size(bytes);
    update_memory();
    return nullptr;
}

// Out-of-range counts are clipped with a warning rather than refused: 0 becomes 1 and 300 becomes
// 256. The result is 1 only when the memory estimate fails, and then the old count is back.
int ComputeParameters::set_threads(uint64_t n) {
    if (n == 0) {
        Console::print("\n");
        Console::println("Warning: Clipping threads to 1.", 'Y');
        n = 1;
    }
    if (n > kMaxThreads) {
        Console::print("\n");
        Console::print("Warning: Clipping threads to ", 'Y');
        Console::print_u64(kMaxThreads, ' ');
        Console::println(".");
        n = kMaxThreads;
    }
    Console::apply_color('w');
    ComputeParametersState old(*this);
    tds = n;
    if (const char* error = update_memory()) {
        old.restore(*this);
        Console::print_error(error);
        return 1;
    }
    return 0;
}

const char* ComputeParameters::set_output_path(const wchar_t* folder) {
    if (check_path_writable(folder) == 1) return "Unable to write to path.";
    path = folder != nullptr ? folder : L"";
    return nullptr;
}

int ComputeParameters::option_T(const std::string& parameter) { return set_threads(parse_decimal(parameter)); }

const char* ComputeParameters::option_M(const std::string& parameter) {
    return set_memory_cap(parse_size_kmgtpe(parameter));
}

SessionSettings ComputeParameters::session_settings() {
    SessionSettings s;
    constant_names(s.short_name, s.long_name, s.algorithm_short_name, s.algorithm_name);
    s.param = param;
    s.p = p;
    s.dec = dec;
    s.hex = hex;
    s.mode = mode;
    s.path = path;
    s.digits_per_file = digits_per_file;
    return s;
}

RunResources ComputeParameters::planned_resources() {
    RunResources r;
    r.threads = tds;
    r.work_bytes = ML;
    // Points into this object, so the ComputeParameters must outlive the returned resources.
    r.swap_space = &swap_config;
    return r;
}

void ComputeParameters::constant_names(std::string& short_name, std::string& long_name,
                                       std::string& algorithm_short, std::string& algorithm_long) const {
    short_name = constant->short_name();
    long_name = constant->long_name();
    algorithm_short = constant->algorithm_short_name(algorithm, p);
    algorithm_long = constant->algorithm_name(algorithm, p);
}

void ComputeParameters::print_constant_name() const {
    Console::print(constant->long_name(), constant->menu_colour());
    Console::apply_color('w');
}

void ComputeParameters::print_algorithm_name() const {
    Console::print(constant->algorithm_name(algorithm, p), 'Y');
    Console::apply_color('w');
}

void ComputeParameters::print_algorithm_description() const {
    Console::print(constant->algorithm_description(algorithm, p), 'Y');
    Console::apply_color('w');
}

// ---- "Compute Parameters" checkpoint section ----

std::wstring ComputeParameters::checkpoint_section() const {
    // read_checkpoint_section reads the fields in this order with the same label texts, so a
    // change to a label or its place must be made in both.
    std::wstring text;
    append_checkpoint_section_header(text, L"Compute Parameters");
    append_field_i64_w(text, L"constant_id       :", constant_id);
    append_field_i64_w(text, L"param             :", int64_t(param));
    append_field_i64_w(text, L"algorithm         :", algorithm);
    append_field_i64_w(text, L"mode              :", mode);
    append_field_i64_w(text, L"p                 :", int64_t(p));
    append_field_i64_w(text, L"dec               :", int64_t(dec));
    append_field_i64_w(text, L"hex               :", int64_t(hex));
    append_field_w(text, L"path              :", path);
    append_field_i64_w(text, L"digits_per_file   :", digits_per_file);
    append_field_i64_w(text, L"tds               :", int64_t(tds));
    append_field_i64_w(text, L"minIO             :", int64_t(minIO));
    swap_config.config.write_checkpoint_section(text, swap_config);
    append_field_i64_w(text, L"ML                :", int64_t(ML));
    append_field_i64_w(text, L"memTW             :", int64_t(memTW));
    append_field_i64_w(text, L"memIO             :", int64_t(memIO));
    append_field_i64_w(text, L"Osize             :", int64_t(Osize));
    append_field_i64_w(text, L"Msize             :", int64_t(Msize));
    append_field_i64_w(text, L"Fsize             :", int64_t(Fsize));
    return text;
}

void ComputeParameters::check_result_folders(bool resumed) const {
    if (path_write_error(path.c_str()) != 0) refuse_unwritable_folder(path, resumed);
    // An empty path is the working folder itself, already tested above, so the second test is
    // needed only for a separate output folder.
    if (!path.empty() && path_write_error(L"") != 0) refuse_unwritable_folder(L"", resumed);
}

void ComputeParameters::write_checkpoint_section(Checkpoint& checkpoint) const {
    checkpoint.push_text_frame(checkpoint_section());
    checkpoint.next_frame = checkpoint.frame_count();
}

void ComputeParameters::rewrite_checkpoint_section(Checkpoint& checkpoint) const {
    // section_frame_ is set by read_checkpoint_section, so this is meant for a section that has
    // been read.
    nbg_CPR_frame& frame = *checkpoint.frames.at(section_frame_);
    frame.text = checkpoint_section();
    // Assigning the text may move its buffer, so the read position has to be taken anew.
    frame.pos = frame.text.c_str();
}

void ComputeParameters::anchor_swap_paths() { swap_config.config.anchor_paths(); }

void ComputeParameters::read_checkpoint_section(Checkpoint& checkpoint) {
    if (checkpoint.next_frame >= checkpoint.frame_count()) fatal_error("Invalid Checkpoint");
    section_frame_ = checkpoint.next_frame;
    const wchar_t* pos = checkpoint.frames[checkpoint.next_frame]->text.c_str();
    if (checkpoint_next_value(pos) == nullptr) fatal_error("Invalid Checkpoint");
    const int64_t id = ckpt_read_int(pos, L"constant_id       :");
    const uint64_t n = uint64_t(ckpt_read_int(pos, L"param             :"));
    const int64_t algorithm_read = ckpt_read_int(pos, L"algorithm         :");
    const int64_t mode_read = ckpt_read_int(pos, L"mode              :");
    p = uint64_t(ckpt_read_int(pos, L"p                 :"));
    dec = uint64_t(ckpt_read_int(pos, L"dec               :"));
    hex = uint64_t(ckpt_read_int(pos, L"hex               :"));
    std::wstring folder;
    checkpoint_read_field(pos, L"path              :", folder);
    // Stores the path as well as testing it; an unwritable folder ends the program with the
    // message for a resumed run.
    if (set_output_path(folder.c_str()) != nullptr) refuse_unwritable_folder(folder, true);
    digits_per_file = ckpt_read_int(pos, L"digits_per_file   :");
    tds = uint64_t(ckpt_read_int(pos, L"tds               :"));
    minIO = uint64_t(ckpt_read_int(pos, L"minIO             :"));
    pos = swap_config.config.read_checkpoint_section(pos, swap_config);
    checkpoint_read_number(pos);
    ML = uint64_t(ckpt_read_int(pos, L"ML                :"));
    memTW = uint64_t(ckpt_read_int(pos, L"memTW             :"));
    memIO = uint64_t(ckpt_read_int(pos, L"memIO             :"));
    Osize = uint64_t(ckpt_read_int(pos, L"Osize             :"));
    Msize = uint64_t(ckpt_read_int(pos, L"Msize             :"));
    Fsize = uint64_t(ckpt_read_int(pos, L"Fsize             :"));

    // The hash proves only that the file is whole, not that its values are ones the setters accept.
    if (constant_row(id) == nullptr || algorithm_read < 0 || (mode_read != 0 && mode_read != 1) || tds < 1 ||
        tds > kMaxThreads || minIO < 4096)
        fatal_error("Invalid Checkpoint");
    // The digits must fit the precision: a larger dec would send the output stage's conversion and
    // division far beyond the words the run computed. Checked before the constant is made, which would
    // clip a dec beyond its largest and quietly raise the precision to match.
    if (p < uint64_t(double(dec) * kLog16Of10) / 16 + 2) fatal_error("Invalid Checkpoint");
    const uint64_t dec_read = dec;
    // Algorithm and mode go in before set_constant, because make_constant resets those the
    // constant does not support and update_memory estimates with them. Comparing algorithm and dec
    // afterwards reveals a reset or a clip.
    algorithm = int32_t(algorithm_read);
    mode = int32_t(mode_read);
    if (const char* error = set_constant(int32_t(id), n)) fatal_error(error);
    // With hex at 0 the precision cannot be derived from it, so p is compared with itself and that
    // test passes.
    if (algorithm != int32_t(algorithm_read) || algorithm >= algorithm_count() || dec <= 99 || dec != dec_read ||
        dec > constant->max_digits() || p != (hex == 0 ? p : hex / 16 + 2) || p <= 4 ||
        (digits_per_file != 0 && set_digits_per_file(digits_per_file) != nullptr))
        fatal_error("Invalid Checkpoint");
    checkpoint.next_frame++;
}
