/*
 * Supplies the buffers, the division and the closing steps that in-memory drivers share. A
 * DriverContext carries the resources, bind_new and free_words manage a number's buffer, and
 * finish_constant_B writes out the result and releases it.
 */
#include "constants/driver_context.h"

#include "bignum/newton_div.h"
#include "constants/step_report.h"
#include "runtime/clock.h"
#include "runtime/console.h"
#include "runtime/event_log.h"
#include "runtime/heap.h"
#include "session/compute_session.h"

uint64_t* DriverContext::words(uint64_t count) const {
    return static_cast<uint64_t*>(heap_alloc_or_empty(heap, count * 8, 32));
}

void* DriverContext::bytes(uint64_t count) const { return heap_alloc_or_empty(heap, count, 32); }

DriverContext driver_context(ComputeSession& s) {
    const RunResources& r = s.resources;
    // The values follow the field order of DriverContext. Two of them are addresses inside the
    // session, so the context must not outlive it.
    return {r.tables, s.p, r.threads, &s.status, r.heap, &s.event_log};
}

void bind_new(const DriverContext& ctx, BigFloat& x, uint64_t words) {
    x.bind(ctx.words(words), words);
    x.set_zero();
    x.exp = 0;
}

// Clears pointers and sizes after the free, so x keeps no stale address and a repeated call passes
// null.
void free_words(BigFloat& x) {
    heap_free_if_set(x.base);
    x.base = x.T = nullptr;
    x.AL = x.L = 0;
}

// The last form rounds q up to an even number for its second term: q = 11 needs 11 + 12 + 10 = 33
// words, while q = 9 needs 27.
uint64_t division_temp_words(uint64_t q) { return q <= 9 ? 2 * q + 9 : q + ((q + 1) & ~uint64_t(1)) + 10; }

BigFloat& divide_series_B(BigFloat& out, const DriverContext& ctx, const BigFloat& numerator,
                          const BigFloat& denominator, uint64_t p, StatusLine* status, Quotient into) {
    StepReport step(status, ctx.log);
    step.newton("Division...", "Division");
    const uint64_t scratch_bytes = conv_memory_c64i(p + 9, ctx.threads, false);
    const uint64_t t = division_temp_words(p);
    // With own_buffer nothing is bound here, so out must already have room for the quotient.
    if (into == Quotient::new_buffer) bind_new(ctx, out, p + 3);
    void* scratch = ctx.bytes(scratch_bytes);
    uint64_t* temp = ctx.words(t);
    nbm_div_t9_B(ctx.tables, scratch, scratch_bytes, out, numerator, denominator, p, temp, t, ctx.threads, status);
    heap_free_if_set(temp);
    heap_free_if_set(scratch);
    step.finish();
    return out;
}

BigFloat& divide_series_B(BigFloat& out, ComputeSession& session, const BigFloat& numerator,
                          const BigFloat& denominator, uint64_t p, StatusLine* status) {
    return divide_series_B(out, driver_context(session), numerator, denominator, p, status);
}

// Either setting of stop halts the stopwatch before any digits are written, so output never counts
// as computation. The result is freed at the end and the caller must not use it afterwards.
void finish_constant_B(ComputeSession& session, const WallTime& start, const std::string& label, BigFloat& result,
                       StopwatchStop stop) {
    if (stop == StopwatchStop::before_section_time) session.stopwatch.stop();
    Console::print_section_time(label, start);
    Console::print("\n");
    if (stop == StopwatchStop::after_section_time) session.stopwatch.stop();
    session.write_hex_digits_B(result);
    session.convert_and_write_dec_B(result);
    free_words(result);
}
