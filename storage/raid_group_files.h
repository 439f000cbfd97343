#pragma once
// One swap file's path files in one RAID group, and the engine that serves the group's share of a
// request. A request is (offset, stride, length, count): element e covers logical bytes
// [offset + e x stride, offset + e x stride + length) and occupies bytes [e x length, (e + 1) x length) of
// the caller's packed buffer.
//
// The walk cuts the group's share into runs (consecutive stripe sets one element touches) and gathers
// runs into batches that fit one half of the path I/O buffers. Each path is served by its own task;
// batches alternate between the two halves so that moving one batch between the caller's buffer and the
// path buffers overlaps the disk transfer of the next:
//
//   read:   [read b0] [read b1 | copy out b0] [read b2 | copy out b1] ... [copy out bn]
//   write:  [copy in b0] [write b0 | copy in b1] [write b1 | copy in b2] ... [write bn]
//
// Each batch's failure mask is settled on the group's thread (raid_recovery.cpp) before its data is
// used, so a repair from parity or a repeat never races with the copies.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "storage/raid_descriptor.h"
#include "storage/raid_path_file.h"

struct StripeRun {
    uint64_t k0 = 0;            // first stripe set
    uint64_t c = 0;             // consecutive stripe sets
    bool first_partial = false; // the element starts after the beginning of the group's part of k0
    bool last_partial = false;  // the element ends before the end of the group's part of k0 + c - 1
    uint64_t e = 0;             // the element the run belongs to
};

// One group's walk over a request: yields the runs in order, each at most buffer_L stripe sets long.
struct StripeWalker {
    uint64_t block, d, G, g, buffer_L, offset, stride, length, count, S, GS;
    uint64_t k = 0;  // current stripe set
    uint64_t e = 0;  // current element

    StripeWalker(const RaidGroup& group, uint64_t groups, uint64_t index, uint64_t offset_, uint64_t stride_,
                 uint64_t length_, uint64_t count_, uint64_t max_run);
    // False when every element has been walked; a run may have c = 0 (an element outside the group).
    bool next(StripeRun& run);
};

struct RaidBatch {
    std::vector<StripeRun> runs;
    uint64_t first_slot = 0;  // slot of the first run in every path buffer
    uint64_t slots = 0;
    bool partial = false;     // some run only partly covers its first or last stripe
};

class RaidGroupFiles {
public:
    RaidGroup* group;  // shared with every other swap file of the configuration
    std::vector<std::unique_ptr<L0_RaidFile>> files;  // one per path, in path order

    // Creates (or, open_existing, reopens read-only) one file per path. A path flagged failed gets no
    // file: its disk may be gone, and its contents are rebuilt from parity anyway. Reopened pieces
    // shorter than they were saved are refused by name when more than the group tolerates.
    RaidGroupFiles(RaidGroup* group_, uint64_t blocks, const std::wstring& name, bool open_existing);

    void read(uint64_t G, uint64_t g, uint64_t offset, uint64_t stride, uint64_t length, uint64_t count,
              void* buffer);
    void write(uint64_t G, uint64_t g, uint64_t offset, uint64_t stride, uint64_t length, uint64_t count,
               const void* buffer);
    // A failure here leaves the files in an unknown state: it becomes an nm_error. An entry refused at
    // the new name (EntryInTheWay) replaced nothing and passes as it is.
    void rename(const std::wstring& name, bool read_only);
    // Closes every file without deleting it.
    void close_keep();

    const std::wstring& file_of(uint64_t path) const { return files[path]->path; }

    // Settling a batch's failure mask (bit j: path j's task failed); true: done, false: repeat the batch.
    bool process_read(uint64_t first, uint64_t slots, uint64_t mask);
    bool process_partial_read(const RaidBatch& batch, uint64_t mask);
    bool handle_write_failure(uint64_t first, uint64_t slots, uint64_t mask);
    bool verify_parity(uint64_t first, uint64_t slots);
    void report_multiple_faults(uint64_t mask, bool writing);

private:
    // The decisions after any read: a clean batch of a healthy RAID 3 group goes to `clean`, a flagged or
    // single failed path is restored by `rebuild`.
    bool settle_read(uint64_t mask, const char* label, const std::function<bool()>& clean,
                     const std::function<void(uint64_t)>& rebuild);
};

// Rebuilds path j's first slot of every first-partial run and last slot of every last-partial run.
void rebuild_partial_blocks(const RaidGroup& group, const RaidBatch& batch, uint64_t path);

// "A Ziru-Dara operation has failed.": true for "flag the drive as failed", false for "re-attempt";
// "quit" ends the program with status 1, and so does an input that ends before an accepted answer.
bool raid_failure_dialogue(const std::wstring& file, int64_t tolerance);
