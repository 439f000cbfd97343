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

// out = numerator / denominator to p words; out's buffer (p + 3 words) is the caller's to free.
BigFloat& divide_series_B(BigFloat& out, const DriverContext& ctx, const BigFloat& numerator,
                          const BigFloat& denominator, uint64_t p, StatusLine* status);
BigFloat& divide_series_B(BigFloat& out, ComputeSession& session, const BigFloat& numerator,
                          const BigFloat& denominator, uint64_t p, StatusLine* status);

// The end of every driver: stopwatch, section time, digits out, result freed.
void finish_constant_B(ComputeSession& session, const WallTime& start, BigFloat& result);
