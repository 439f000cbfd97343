#pragma once
// A swap-mode run of the test process as the program makes one: ComputeParameters set by the test (after
// their defaults; the test program binds the engines once), their checkpoint section first in a
// new checkpoint, and the session made from their settings.

#include <concepts>
#include <utility>

#include "app/compute_parameters.h"
#include "series/test/support/swap_session.h"

struct SwapParamsRun {
    ComputeParameters params;
    std::unique_ptr<SwapRun> run;

    template <class Space, class Configure>
        requires std::invocable<Configure&, ComputeParameters&>
    SwapParamsRun(Space& space, Configure&& configure, bool resume) {
        params.init_defaults();
        configure(params);
        params.tds = space.ctx.threads;
        params.ML = space.ctx.buffer_bytes;
        run = std::make_unique<SwapRun>(space, params.session_settings(), params.checkpoint_section(), resume);
    }
    Checkpoint& checkpoint() { return *run->checkpoint; }
    ComputeSession& session() { return *run->session; }
    bool frames_closed() const { return run->frames_closed(); }
    void finish() { run->finish(); }
};
