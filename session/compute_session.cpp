#include "session/compute_session.h"

#include <cmath>
#include <cstring>

#include "radix/output_stage.h"
#include "runtime/console.h"
#include "runtime/fatal.h"
#include "runtime/strings.h"
#include "runtime/sysinfo.h"
#include "storage/checkpoint.h"
#include "storage/raid_descriptor.h"
#include "storage/swap_float.h"
#include "storage/swap_owner.h"
#include "storage/swap_records.h"

namespace {

double double_from_bits(int64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

}  // namespace

ComputeSession::ComputeSession(const SessionSettings& settings, const RunResources& resources_,
                               Checkpoint* checkpoint_)
    : SessionSettings(settings), checkpoint(checkpoint_), resources(resources_), status(false, kStatusWidth, 1.0) {
    m_time_start = a_to_w_direct(current_date_text());
    run_token = new_run_token();
    stopwatch.wall_seconds = 0;
    stopwatch.cpu_seconds = 0;
    stopwatch.start();
    timer_samples.record();
    cpu_brand = cpu_brand_string();
    cpu_count = uint64_t(logical_processor_count());
    physical_memory = total_physical_memory();
    cpu_frequency = estimate_cpu_frequency();
    if (checkpoint != nullptr && checkpoint->frame_count() > 2) restore_runtime();
}

void ComputeSession::bind_memory(const TwiddleTables* tables, AllocationHeap* heap, void* work) {
    resources.tables = tables;
    resources.heap = heap;
    resources.work = work;
}

SwapContext ComputeSession::swap_context() {
    return {resources.swap_space, resources.tables, resources.work, resources.work_bytes, resources.threads, &status};
}

void ComputeSession::write_runtime_section() {
    std::wstring text;
    append_checkpoint_section_header(text, L"Run-Time Parameters");
    append_field_w(text, L"m_time_start      :", m_time_start);
    append_field_f64_bits_w(text, L"m_bench_wall_time :", stopwatch.wall_seconds);
    append_field_f64_bits_w(text, L"m_bench_cpu_time  :", stopwatch.cpu_seconds);
    append_field_i64_w(text, L"Peak Disk Logical :", int64_t(resources.swap_space != nullptr ? resources.swap_space->peak_bytes : 0));
    append_field_i64_w(text, L"checkpoint_id     :", int64_t(checkpoint->checkpoint_id));
    append_field_w(text, kRunTokenLabel, a_to_w_direct(run_token));
    if (records != nullptr)
        for (const auto& [label, value] : records->checkpoint_lines()) append_field_w(text, label, value);
    checkpoint->push_text_frame(std::move(text));

    std::wstring log;
    append_checkpoint_section_header(log, L"Event Log");
    log += a_to_w_direct(event_log.text);
    checkpoint->push_text_frame(std::move(log));
}

void ComputeSession::claim_swap_folders() {
    if (records != nullptr) records->claim();
}

void ComputeSession::write_checkpoint() {
    if (stopwatch.running) {
        stopwatch.stop();
        stopwatch.start();
    }
    // The mark's line and the owner records, once, before the first checkpoint file of this process (a
    // resume that saved nothing claims here): a working folder without a checkpoint then means it was
    // deleted or never written (storage/swap_records.h).
    if (records != nullptr) records->claim();
    // A RAID 3 path flagged failed at its folder's sync must be in this very checkpoint, left out of a
    // resume and its records known to the book: the sync comes before both are read below.
    checkpoint->sync_swap_folders();
    if (records != nullptr) {
        std::vector<std::wstring> pool, saved;
        for (const auto& [name, number] : checkpoint->pool) pool.push_back(name);
        for (const auto& frame : checkpoint->frames)
            for (const auto& number : frame->saved) saved.push_back(number->file);
        records->note_checkpoint(pool, saved);
    }
    // A RAID 3 path flagged failed while the run computes holds no piece of the numbers saved since: the
    // checkpoint must leave it out of a resume too.
    if (const auto* raid = dynamic_cast<const RaidDescriptor*>(resources.swap_space))
        for (const auto& frame : checkpoint->frames) {
            if (frame->name != nullptr) continue;
            std::wstring text = frame->text;
            raid->config.refresh_checkpoint_flags(text);
            if (text == frame->text) continue;
            frame->text = std::move(text);
            frame->pos = frame->text.c_str();  // read at the start only
        }
    write_runtime_section();
    checkpoint->write();
    checkpoint->pop_frame();
    checkpoint->pop_frame();
}

void ComputeSession::restore_runtime() {
    const uint64_t n = checkpoint->frame_count();
    if (n < 2) fatal_error("Invalid Checkpoint");
    const wchar_t* pos = checkpoint->frame_body(n - 2);
    if (pos == nullptr) fatal_error("Invalid Checkpoint");
    checkpoint_read_field(pos, L"m_time_start      :", m_time_start);
    const double wall = double_from_bits(ckpt_read_int(pos, L"m_bench_wall_time :"));
    const double cpu = double_from_bits(ckpt_read_int(pos, L"m_bench_cpu_time  :"));
    const int64_t peak = ckpt_read_int(pos, L"Peak Disk Logical :");
    const int64_t id = ckpt_read_int(pos, L"checkpoint_id     :");
    // A checkpoint of an earlier version has none: the run keeps the token it drew, and its next write
    // carries it.
    if (checkpoint_line_label(pos) == kRunTokenLabel) {
        std::wstring token;
        checkpoint_read_field(pos, kRunTokenLabel, token);
        const std::string text = w_to_a_direct(token);
        if (token != a_to_w_direct(text) || !is_run_token(text))
            refuse_checkpoint("the stored run token is not one this program writes.");
        run_token = text;
        for (std::wstring label = checkpoint_line_label(pos); SwapRecordBook::is_checkpoint_line(label);
             label = checkpoint_line_label(pos)) {
            std::wstring value;
            checkpoint_read_field(pos, label.c_str(), value);
            records_lines.emplace_back(label, value);
        }
    }
    // The hash proves the file whole, not its values: totals a stopwatch cannot hold, a negative size
    // or id would carry on into the report and the file names.
    if (!std::isfinite(wall) || !std::isfinite(cpu) || wall < 0 || cpu < 0)
        refuse_checkpoint("the stored computation times are out of range.");
    if (peak < 0 || id < 0) refuse_checkpoint("the stored disk peak or checkpoint id is out of range.");
    stopwatch.wall_seconds = wall;
    stopwatch.cpu_seconds = cpu;
    SwapDescriptor* space = resources.swap_space;
    if (space != nullptr && uint64_t(peak) > space->peak_bytes) space->peak_bytes = uint64_t(peak);
    checkpoint->checkpoint_id = uint64_t(id);

    const wchar_t* log = checkpoint->frame_body(n - 1);
    if (log != nullptr) event_log.append_text(w_to_a_direct(log));
    EventLog::add_event(&event_log, "--- Resuming From Checkpoint ---");
    checkpoint->pop_frame();
    checkpoint->pop_frame();
}

// ---- Output stage ----

namespace {

// What the output stage reads of this session; it fills the session's digit results.
OutputSession output_view(ComputeSession& s) {
    const RunResources& r = s.resources;
    OutputSession o(s.digits);
    o.tables = r.tables;
    o.dec = s.dec;
    o.hex = s.hex;
    o.threads = r.threads;
    o.status = &s.status;
    o.heap = r.heap;
    o.log = &s.event_log;
    o.stopwatch = &s.stopwatch;
    o.record_timer_sample = [&s] { s.timer_samples.record(); };
    o.output_folder = s.path;
    o.digits_per_file = uint64_t(s.digits_per_file);
    o.constant_name = s.short_name;
    o.algorithm_name = s.algorithm_short_name;
    o.swap = r.swap_space;
    o.memory_bytes = r.work_bytes;
    return o;
}

}  // namespace

void ComputeSession::write_hex_digits_B(const BigFloat& x) {
    OutputSession o = output_view(*this);
    ::write_hex_digits_B(o, x);
}

void ComputeSession::convert_and_write_dec_B(const BigFloat& x) {
    OutputSession o = output_view(*this);
    ::convert_and_write_dec_B(o, x);
}

void ComputeSession::write_hex_digits_S(const SwapFloat& x) {
    OutputSession o = output_view(*this);
    ::write_hex_digits_S(o, x);
}

void ComputeSession::convert_and_write_dec_S(const SwapFloat& x) {
    OutputSession o = output_view(*this);
    ::convert_and_write_dec_S(o, x);
}

DigitWriter* ComputeSession::make_digit_writer(uint32_t radix, const std::string& first_digits) {
    OutputSession o = output_view(*this);
    return ::make_digit_writer(o, int32_t(radix), first_digits);
}
