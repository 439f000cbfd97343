#pragma once
// What an in-memory constant driver reads of its computation: tables, precision, threads, the status
// line, the working heap and the event log. The drivers compute their value against this record so
// that the same steps run inside a computation session or alone (tests, benchmarks).
//
// Common shape of a step: a console header, an event, a status scope with a restarted timer and a white
// label, heap buffers (32-byte aligned) freed as soon as they are dead, then the step time and the pop.

#include <cstdint>
#include <string>

#include "bignum/bigfloat.h"
#include "bignum/convolution.h"
#include "runtime/status_line.h"

class ComputeSession;
class EventLog;
struct AllocationHeap;

struct DriverContext {
    const TwiddleTables* tables = nullptr;
    uint64_t p = 0;
    uint64_t threads = 1;
    StatusLine* status = nullptr;
    AllocationHeap* heap = nullptr;  // null: the system allocator
    EventLog* log = nullptr;

    MulParams mul(void* scratch, uint64_t bytes) const { return {tables, scratch, bytes, threads}; }
    uint64_t* words(uint64_t count) const;  // a 32-byte aligned block; 0 words gives the empty block
    void* bytes(uint64_t count) const;
};

DriverContext driver_context(ComputeSession& session);

// A buffer of `words` words bound to x (start, pointer, capacity), empty number.
void bind_new(const DriverContext& ctx, BigFloat& x, uint64_t words);
void free_words(BigFloat& x);

// Temporary words of a Newton division at q words.
uint64_t division_temp_words(uint64_t q);

// Where a division leaves its quotient: in a new buffer of p + 3 words bound to out (the caller's to free),
// or in the buffer out already has (the A/B series' divisions).
enum class Quotient { new_buffer, own_buffer };

// "Division...": out = numerator / denominator to p words.
BigFloat& divide_series_B(BigFloat& out, const DriverContext& ctx, const BigFloat& numerator,
                          const BigFloat& denominator, uint64_t p, StatusLine* status,
                          Quotient into = Quotient::new_buffer);
BigFloat& divide_series_B(BigFloat& out, ComputeSession& session, const BigFloat& numerator,
                          const BigFloat& denominator, uint64_t p, StatusLine* status);

// When a driver's end stops the stopwatch: before its section time, or after it (the series constants'
// shared driver prints its time first).
enum class StopwatchStop { before_section_time, after_section_time };

// The end of every driver: stopwatch, section time under `label`, digits out, result freed.
void finish_constant_B(ComputeSession& session, const WallTime& start, const std::string& label, BigFloat& result,
                       StopwatchStop stop = StopwatchStop::before_section_time);
