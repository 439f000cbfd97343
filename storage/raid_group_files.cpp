#include "storage/raid_group_files.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/exit_signals.h"
#include "runtime/fatal.h"
#include "runtime/file.h"
#include "runtime/strings.h"
#include "runtime/threads.h"
#include "runtime/utf8.h"
#include "storage/raid_console.h"

// ---- The walk ----

StripeWalker::StripeWalker(const RaidGroup& group, uint64_t groups, uint64_t index, uint64_t offset_,
                           uint64_t stride_, uint64_t length_, uint64_t count_, uint64_t max_run)
    : block(group.block), d(group.data_paths()), G(groups), g(index), buffer_L(max_run), offset(offset_),
      stride(stride_), length(length_), count(count_), S(group.stripe_bytes()), GS(groups * group.stripe_bytes()) {
    k = offset / GS;
}

bool StripeWalker::next(StripeRun& run) {
    if (e == count) return false;
    run = StripeRun{};
    bool open = false;
    for (;;) {
        const uint64_t o = offset + e * stride;
        const uint64_t z = o + length;
        const uint64_t p0 = (k * G + g) * S;
        const uint64_t p1 = p0 + S;
        if (o >= p1) {
            // The first part of this group that ends after o; far strides skip many stripe sets at once.
            k = std::max(k + 1, (o / S - g + G - 1) / G);
            continue;
        }
        if (z <= p0) {  // the element ends before this group's part
            e++;
            if (open) return true;
            if (e == count) {
                run.e = e - 1;
                return true;
            }
            continue;
        }
        if (!open) {
            open = true;
            run.k0 = k;
            run.e = e;
            run.first_partial = o > p0;
        }
        run.c++;
        if (z < p1) {
            run.last_partial = true;
            e++;
            return true;
        }
        k++;
        if (run.c == buffer_L) return true;
    }
}

namespace {

// Gathers runs while they fit `capacity` slots; a run that does not fit opens the next batch.
bool gather(StripeWalker& planner, std::optional<StripeRun>& pending, RaidBatch& batch, uint64_t capacity) {
    batch.runs.clear();
    batch.slots = 0;
    batch.partial = false;
    for (;;) {
        StripeRun run;
        if (pending) {
            run = *pending;
            pending.reset();
        } else if (!planner.next(run)) {
            break;
        }
        if (run.c == 0) continue;
        if (batch.slots + run.c > capacity) {
            pending = run;
            break;
        }
        batch.runs.push_back(run);
        batch.slots += run.c;
        batch.partial |= run.first_partial || run.last_partial;
    }
    return !batch.runs.empty();
}

// Moves one run between the path slots and the caller's buffer: for each stripe set of the run and each
// data path, the intersection of that path's block with the run's element.
template <bool kOut>
void copy_run(const StripeWalker& w, const RaidGroup& group, const StripeRun& run, uint64_t first_slot,
              char* buffer) {
    const uint64_t t = w.offset + run.e * w.stride;
    const uint64_t t_end = t + w.length;
    char* element = buffer + run.e * w.length;
    for (uint64_t i = 0; i < run.c; i++) {
        const uint64_t part = ((run.k0 + i) * w.G + w.g) * w.S;
        for (uint64_t j = 0; j < w.d; j++) {
            const uint64_t v = part + j * w.block;
            const uint64_t lo = std::max(v, t), hi = std::min(v + w.block, t_end);
            if (lo >= hi) continue;
            char* slot = group.paths[j].slot(first_slot + i, w.block) + (lo - v);
            if constexpr (kOut)
                std::memcpy(element + (lo - t), slot, hi - lo);
            else
                std::memcpy(slot, element + (lo - t), hi - lo);
        }
    }
}

void copy_out(const StripeWalker& w, const RaidGroup& group, const RaidBatch& batch, char* buffer) {
    uint64_t slot = batch.first_slot;
    for (const StripeRun& run : batch.runs) {
        copy_run<true>(w, group, run, slot, buffer);
        slot += run.c;
    }
}

void copy_in(const StripeWalker& w, const RaidGroup& group, const RaidBatch& batch, const char* buffer) {
    uint64_t slot = batch.first_slot;
    const StripeRun* prev = nullptr;
    for (const StripeRun& run : batch.runs) {
        // Two elements in one stripe set: the later run starts from the earlier one's merged slot, so
        // the block written last holds the changes of both.
        if (prev && run.k0 < prev->k0 + prev->c && prev->last_partial && run.first_partial)
            for (uint64_t j = 0; j < w.d; j++)
                std::memcpy(group.paths[j].slot(slot, w.block), group.paths[j].slot(slot - 1, w.block), w.block);
        copy_run<false>(w, group, run, slot, const_cast<char*>(buffer));
        slot += run.c;
        prev = &run;
    }
}

enum class PathOp { kRead, kWrite, kPartialRead };

// One task per path of the group; each records its own status (0 done, else the error's code).
class PathIoTask : public Threads::Task {
public:
    PathIoTask(RaidGroupFiles& owner, const RaidBatch& batch, PathOp op)
        : owner_(owner), batch_(batch), op_(op), status_(owner.files.size(), 1) {}

    void run(uint64_t j) override {
        status_[j] = 1;
        if (owner_.group->paths[j].Status == -1) {  // flagged failed: rebuilt from parity instead
            status_[j] = 0;
            return;
        }
        try {
            transfer(j);
            status_[j] = 0;
        } catch (const nm_exception& e) {
            {
                RaidConsoleLock lock;
                e.print();
            }
            status_[j] = e.code != 0 ? e.code : 1;
        } catch (const std::exception& e) {
            Console::print_error(e.what());
            fatal_unhandled_child_exception();
        } catch (...) {
            fatal_unhandled_child_exception();
        }
    }

    uint64_t mask() const {
        uint64_t m = 0;
        for (std::size_t j = 0; j < status_.size(); j++)
            if (status_[j] != 0) m |= uint64_t(1) << j;
        return m;
    }

private:
    void transfer(uint64_t j) {
        L0_RaidFile& file = *owner_.files[j];
        const uint64_t block = owner_.group->block;
        char* slot = owner_.group->paths[j].slot(batch_.first_slot, block);
        for (const StripeRun& run : batch_.runs) {
            switch (op_) {
                case PathOp::kRead: file.read(run.k0, run.c, slot); break;
                case PathOp::kWrite: file.write(run.k0, run.c, slot); break;
                case PathOp::kPartialRead:
                    if (run.first_partial) file.read(run.k0, 1, slot);
                    if (run.last_partial && (run.c > 1 || !run.first_partial))
                        file.read(run.k0 + run.c - 1, 1, slot + (run.c - 1) * block);
                    break;
            }
            slot += run.c * block;
        }
    }

    RaidGroupFiles& owner_;
    const RaidBatch& batch_;
    PathOp op_;
    std::vector<int32_t> status_;
};

// Paths 0 to n-2 on new threads, the last on the calling thread; returns the failure mask.
uint64_t run_paths(RaidGroupFiles& owner, const RaidBatch& batch, PathOp op) {
    PathIoTask task(owner, batch, op);
    Threads::parallel_run(task, 0, owner.files.size(), 3);
    return task.mask();
}

// The path tasks of one batch on a thread of their own, while the group's thread copies another batch.
class AsyncPathIo : public Threads::Task {
public:
    void start(RaidGroupFiles& owner, const RaidBatch& batch, PathOp op) {
        task_.emplace(owner, batch, op);
        paths_ = owner.files.size();
        thread_.start(3, this, 0);
        running_ = true;
    }
    bool running() const { return running_; }
    uint64_t join() {
        thread_.join();
        running_ = false;
        return task_->mask();
    }
    // An error leaving the request must not leave a thread on the batch behind.
    ~AsyncPathIo() {
        if (running_) thread_.join();
    }
    void run(uint64_t) override { Threads::parallel_run(*task_, 0, paths_, 3); }

private:
    std::optional<PathIoTask> task_;
    uint64_t paths_ = 0;
    Threads::Thread thread_;
    bool running_ = false;
};

// One request's walk over this group, gathered into batches that alternate between the two halves of
// the path buffers (one half when a buffer holds a single stripe).
struct RequestBatches {
    bool two;
    uint64_t half;
    StripeWalker planner;
    std::optional<StripeRun> pending;

    RequestBatches(const RaidGroup& group, uint64_t G, uint64_t g, uint64_t offset, uint64_t stride, uint64_t length,
                   uint64_t count)
        : two(group.buffer_L >= 2),
          half(two ? group.buffer_L / 2 : group.buffer_L),
          planner(group, G, g, offset, stride, length, count, half) {}
    bool gather(RaidBatch& batch) { return ::gather(planner, pending, batch, half); }
    uint64_t other_half(uint64_t first_slot) const { return two && first_slot == 0 ? half : 0; }
};

// Whether the group has anything to move for a request; a stride below the length is a caller's fault.
bool takes_part(const RaidGroup& group, const wchar_t* where, uint64_t stride, uint64_t length, uint64_t count) {
    if (stride < length) fatal_assertion_failure(L"Invalid Function Parameters:", where, L"stride < length");
    return count != 0 && length != 0 && group.block != 0;
}

// Pieces of a kept file cut short on disk since it was saved. As many as parity can rebuild are left to
// their reads, which rebuild them as after any read fault; more are refused now, the first by name,
// before a read could take them for a failing disk and ask what to do.
void refuse_cut_pieces(const RaidGroup& group, const std::vector<std::unique_ptr<L0_RaidFile>>& files) {
    int64_t cut = 0;
    const L0_RaidFile* first = nullptr;
    for (const auto& f : files) {
        if (!f->cut_short()) continue;
        if (cut++ == 0) first = f.get();
    }
    if (cut > group.tolerance()) first->refuse_cut_short();
}

}  // namespace

// ---- Group files ----

RaidGroupFiles::RaidGroupFiles(RaidGroup* group_, uint64_t blocks, const std::wstring& name, bool open_existing)
    : group(group_) {
    if (group->type == kRaid3 && group->tolerance() < 0) {
        nm_exception e;
        e.code = int32_t(group->tolerance());
        e.message = "This raid group has already failed.";
        e.wtext = name;
        e.raise_mode = RAISE_PRINT_THROW;
        e.raise();
    }
    try {
        for (RaidPath& path : group->paths) {
            const std::wstring file = path_append_w(path.Path, name);
            for (;;) {
                const uint64_t block = path.Status == -1 ? 0 : group->block;
                try {
                    files.push_back(std::make_unique<L0_RaidFile>(block, blocks, file, open_existing, true));
                    break;
                } catch (nm_exception& e) {
                    // A new file a path cannot hold (its drive gone read-only, full, lost) is a failing
                    // path like a failed write: a RAID 3 group that can spare it asks. Reopened files are
                    // a resume's business (raise_unopened_record).
                    if (open_existing) throw;
                    if (group->type != kRaid3 || group->tolerance() < 1) {
                        // The way out after the file and the reason: the report prints the path last.
                        if (checkpoint_kept() && !e.wtext.empty()) {
                            e.text = w_to_utf8(e.wtext) + ": " + e.text +
                                     "\nThe checkpoint is kept: start the program again in this folder to resume.";
                            e.wtext.clear();
                        }
                        throw;
                    }
                    {
                        RaidConsoleLock lock;
                        e.print();
                    }
                    if (!raid_failure_dialogue(file, group->tolerance())) continue;
                    path.Status = -1;
                    group->failed++;
                }
            }
        }
        if (open_existing) refuse_cut_pieces(*group, files);
    } catch (...) {
        if (open_existing) close_keep();  // kept files belong to a checkpoint: never delete them here
        throw;
    }
}

void RaidGroupFiles::close_keep() {
    for (auto& f : files) f->close_keep();
}

void RaidGroupFiles::rename(const std::wstring& name, bool read_only) {
    for (std::size_t j = 0; j < files.size(); j++) {
        try {
            files[j]->rename(path_append_w(group->paths[j].Path, name), read_only);
        } catch (const EntryInTheWay&) {
            // Nothing was replaced: the pieces renamed so far and the rest go with the number, and the
            // checkpoint in place still holds every record it names.
            throw;
        } catch (const nm_exception& e) {
            // No checkpoint names a file under the name it is given yet: the one in place is untouched.
            throw nm_error(e, checkpoint_kept()
                                  ? "File renaming exceptions are unrecoverable because the swap file\n"
                                    "cannot be reliably returned to a consistent state.\n"
                                    "The checkpoint is kept: start the program again in this folder to resume."
                                  : "File renaming exceptions are unrecoverable because the swap file\n"
                                    "cannot be reliably returned to a consistent state.");
        }
    }
}

void RaidGroupFiles::read(uint64_t G, uint64_t g, uint64_t offset, uint64_t stride, uint64_t length, uint64_t count,
                          void* buffer) {
    if (!takes_part(*group, L"RaidGroupFiles::read()", stride, length, count)) return;
    RequestBatches walk(*group, G, g, offset, stride, length, count);
    RaidBatch batches[2];
    RaidBatch* cur = &batches[0];
    RaidBatch* next = &batches[1];
    if (!walk.gather(*cur)) return;
    for (uint64_t mask = run_paths(*this, *cur, PathOp::kRead); !process_read(cur->first_slot, cur->slots, mask);)
        mask = run_paths(*this, *cur, PathOp::kRead);
    char* out = static_cast<char*>(buffer);
    AsyncPathIo async;
    for (;;) {
        next->first_slot = walk.other_half(cur->first_slot);
        if (!walk.gather(*next)) break;
        uint64_t mask;
        if (walk.two) {
            async.start(*this, *next, PathOp::kRead);
            copy_out(walk.planner, *group, *cur, out);
            mask = async.join();
        } else {
            copy_out(walk.planner, *group, *cur, out);
            mask = run_paths(*this, *next, PathOp::kRead);
        }
        while (!process_read(next->first_slot, next->slots, mask)) mask = run_paths(*this, *next, PathOp::kRead);
        std::swap(cur, next);
    }
    copy_out(walk.planner, *group, *cur, out);
}

void RaidGroupFiles::write(uint64_t G, uint64_t g, uint64_t offset, uint64_t stride, uint64_t length, uint64_t count,
                           const void* buffer) {
    if (!takes_part(*group, L"RaidGroupFiles::write()", stride, length, count)) return;
    RequestBatches walk(*group, G, g, offset, stride, length, count);
    RaidBatch batches[2];
    RaidBatch* cur = &batches[0];
    RaidBatch* in_flight = nullptr;
    AsyncPathIo async;
    const char* in = static_cast<const char*>(buffer);

    // Waits for the batch on its way to disk and settles its failures; a repeat writes it again from
    // its own half, which nothing else has touched meanwhile.
    auto finish = [&] {
        if (!in_flight) return;
        uint64_t mask = async.join();
        while (!handle_write_failure(in_flight->first_slot, in_flight->slots, mask)) {
            group->generate_parity(in_flight->first_slot, in_flight->slots);
            mask = run_paths(*this, *in_flight, PathOp::kWrite);
        }
        in_flight = nullptr;
    };

    uint64_t first_slot = 0;
    while (walk.gather(*cur)) {
        cur->first_slot = first_slot;
        // A partial stripe must be read after the batch before it reached the disk (it may be the same
        // stripe); with a single half the buffers are still in use by that batch.
        if (cur->partial || !walk.two) finish();
        if (cur->partial) {
            uint64_t mask = run_paths(*this, *cur, PathOp::kPartialRead);
            while (!process_partial_read(*cur, mask)) mask = run_paths(*this, *cur, PathOp::kPartialRead);
        }
        copy_in(walk.planner, *group, *cur, in);
        group->generate_parity(cur->first_slot, cur->slots);
        finish();
        async.start(*this, *cur, PathOp::kWrite);
        in_flight = cur;
        cur = cur == &batches[0] ? &batches[1] : &batches[0];
        first_slot = walk.other_half(first_slot);
    }
    finish();
}
