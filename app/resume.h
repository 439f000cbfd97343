#pragma once
// Start-up check for an unfinished computation: when the checkpoint file is in the working directory,
// the computation it describes is resumed (after its version and hash checks pass) and nothing else runs.
// A checkpoint replacement that was interrupted is finished first (settle_checkpoint_replacement).

// True when a computation was resumed and ran to its end; false when there was nothing to resume.
bool resume_from_checkpoint();
