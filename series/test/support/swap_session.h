#pragma once
// A swap-mode computation session on the RAM swap space of a SwapSpace: parameters at p words and a
// checkpoint in the test's working directory, new or loaded from the file an interrupted run left. The
// RAM space outlives the sessions, so the number files a checkpoint keeps are there for the next one,
// as they would be on disk.

#include <memory>
#include <string>
#include <vector>

#include "runtime/strings.h"
#include "session/compute_session.h"
#include "storage/checkpoint.h"
#include "swapnum/test/support/swap_numbers.h"

// A RAM swap space whose requests fail once the checkpoint has been written `stop_after` more times
// (counted from when it is set): the run ends at its first request after that write, as a run stopped
// right after it would. 0: never.
class StoppingRamSwap : public RamSwapDescriptor {
public:
    uint64_t stop_at = 0;
    void stop_after(uint64_t writes) { stop_at = writes == 0 ? 0 : checkpoint_writes_so_far() + writes; }
    bool stopped() const { return stop_at != 0 && checkpoint_writes_so_far() >= stop_at; }
    void before_request(const std::wstring& name, bool) override {
        if (stopped()) throw_errno_exception(EIO, std::wstring(name));
    }
};

// The work buffer and console of a SwapSpace over a StoppingRamSwap.
struct StoppingSpace {
    StoppingRamSwap d;
    nb::test::AlignedBuffer buffer;
    StatusLine status{false, 79, 1e9};
    Console::ScopedCapture console;
    SwapContext ctx;
    StoppingSpace(uint64_t buffer_bytes, uint64_t threads, const TwiddleTables* tables) : buffer(buffer_bytes) {
        ctx = {&d, tables, buffer.p, buffer_bytes, threads, &status};
    }
};

// A session and its checkpoint over a space's swap context: a new checkpoint whose first frame after the
// header is the compute parameters' section `section`, or the one an interrupted run left in the working
// directory. Threads and working memory are the space's.
struct SwapRun {
    std::unique_ptr<Checkpoint> checkpoint;
    std::unique_ptr<ComputeSession> session;

    template <class Space>
    SwapRun(Space& space, SessionSettings settings, const std::wstring& section, bool resume) {
        if (resume) {
            checkpoint = std::make_unique<Checkpoint>(true);
            checkpoint->next_frame = 2;  // past the header and the compute parameters
        } else {
            checkpoint = std::make_unique<Checkpoint>(false);
            checkpoint->push_text_frame(section);
            checkpoint->next_frame = checkpoint->frame_count();
        }
        // The swap space joins after the checkpoint is loaded: its peak is the test's, not the file's.
        RunResources resources;
        resources.threads = space.ctx.threads;
        resources.work_bytes = space.ctx.buffer_bytes;
        session = std::make_unique<ComputeSession>(settings, resources, checkpoint.get());
        session->resources.swap_space = space.ctx.descriptor;
        session->bind_memory(space.ctx.tables, nullptr, space.ctx.buffer);
    }
    // Only the precision set: for the series engines, which read nothing else.
    SwapRun(SwapSpace& space, uint64_t p, bool resume) : SwapRun(space, precision(p), section(p), resume) {}

    // The frames a run left behind: every function closed its own.
    bool frames_closed() const { return checkpoint->frame_count() == 2 && checkpoint->next_frame == 2; }
    // The end of a finished run: the kept numbers and the checkpoint file go.
    void finish() { checkpoint->clear(); }

private:
    static SessionSettings precision(uint64_t p) {
        SessionSettings s;
        s.p = p;
        return s;
    }
    static std::wstring section(uint64_t p) {
        std::wstring text;
        append_checkpoint_section_header(text, L"Compute Parameters");
        append_field_i64_w(text, L"p                 :", int64_t(p));
        return text;
    }
};
