#include "session/step_frame.h"

#include "runtime/fatal.h"
#include "session/compute_session.h"
#include "storage/swap_float.h"

StepFrame::StepFrame(ComputeSession& session, const wchar_t* name, int depth, uint64_t last_step)
    : session_(session), checkpoint_(*session.checkpoint) {
    frame_ = checkpoint_.at_top() ? checkpoint_.push_frame(name, stored_, depth)
                                  : checkpoint_.resume_frame(name, stored_, depth, last_step);
}

StepFrame::~StepFrame() {
    // The frame is the last one: every function nested in this one has closed its own.
    checkpoint_.pop_frame();
    checkpoint_.next_frame--;
}

bool StepFrame::boundary(uint64_t k) {
    if (!runs(k)) return false;
    frame_->next_step(k);
    return true;
}

SwapFloat* StepFrame::keep(const wchar_t* name, SwapFloat& local, uint64_t n) {
    if (loading()) return frame_->process_GFP_loading(session_.resources.swap_space);
    // The first record of this process: every number of a resumed checkpoint has been reopened.
    session_.claim_swap_folders();
    return frame_->save_GFP(name, n, local);
}

SwapFloat* StepFrame::keep_again(SwapFloat* saved) {
    if (loading()) return frame_->process_GFP_loading(session_.resources.swap_space);
    return frame_->process_GFP_running(saved);
}

void StepFrame::keep_index(const wchar_t* label, uint64_t& value, uint64_t low, uint64_t high) {
    frame_->record_index(label, value, low, high);
}

// A replayed boundary only ends the replay; a live one writes the checkpoint, which belongs to the
// session (it adds its own sections).
void StepFrame::commit() {
    if (frame_->loading) {
        frame_->loading = 0;
        return;
    }
    session_.write_checkpoint();
}
