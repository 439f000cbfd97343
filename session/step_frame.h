#pragma once
// StepFrame: the checkpoint frame of one swap-mode function (a constant's driver or a series engine) for
// the time the function runs. It opens the function's stored frame when a resumed run still has one to
// re-enter, else a new one, and closes it on every way out, an exception included.
//
// Shape of a function with boundaries 1 .. n (the stored step s says where a resumed run enters):
//
//     StepFrame frame(session, L"nbf_X_S()", depth, n);
//     if (frame.runs(0)) { ... step 0 ... }              skipped when s > 0
//     if (frame.boundary(1)) {                           skipped when s > 1
//         P = frame.keep(L"P", p_local);                 saved, or loaded when s == 1
//         frame.commit();                                writes the checkpoint, or ends the replay
//         ... step 1, using P ...
//     }
//     ...
//
// Records of a boundary are read back in the order they were written, so the order of keep() and
// keep_index() calls at a boundary must not depend on whether the frame is loading.

#include <cstdint>

#include "storage/checkpoint.h"

class ComputeSession;
class SwapFloat;

class StepFrame {
public:
    // last_step: the function's last boundary; a stored step beyond it refuses the checkpoint.
    StepFrame(ComputeSession& session, const wchar_t* name, int depth, uint64_t last_step);
    ~StepFrame();
    StepFrame(const StepFrame&) = delete;
    StepFrame& operator=(const StepFrame&) = delete;

    // The step the frame was opened at: 0 for a new frame.
    uint64_t stored_step() const { return stored_; }
    // Whether the work of step k runs in this run of the function.
    bool runs(uint64_t k) const { return stored_ <= k; }
    // Enters boundary k when the run reaches it (runs(k)); starts the new step unless replaying.
    bool boundary(uint64_t k);
    bool loading() const { return frame_->loading != 0; }

    // The value `local` as the frame holds it from now on: moved in and saved under name (index n), or
    // the stored one while loading (local is then left alone).
    SwapFloat* keep(const wchar_t* name, SwapFloat& local, uint64_t n = 0);
    // A number an earlier boundary of this run saved, recorded again for the new step.
    SwapFloat* keep_again(SwapFloat* saved);
    // An integer of the function's own, written, or read back and checked against [low, high].
    void keep_index(const wchar_t* label, uint64_t& value, uint64_t low, uint64_t high);
    // The end of the boundary: the checkpoint written, or the replay over.
    void commit();

    nbg_CPR_frame& frame() { return *frame_; }
    ComputeSession& session() { return session_; }

private:
    ComputeSession& session_;
    Checkpoint& checkpoint_;
    nbg_CPR_frame* frame_;
    uint64_t stored_ = 0;
};
