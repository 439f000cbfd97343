#pragma once
// SIGINT, SIGTERM and SIGHUP end the program without leaving a partial output file, a swap file or a
// terminal in bold colours: the handler deletes the temporary files not yet committed and the swap files
// of the run (runtime/file_atomic.h), says what stopped the run, writes the terminal's default colours
// "\033[39;49m" and a newline, and then the process dies by the same signal,
// so whoever started it still sees what ended it. A signal the program was started with ignored (nohup,
// a background job) stays ignored.

void install_exit_signal_handlers();

// The handler says which signal stopped the run and, while this run has a checkpoint file written and not
// yet removed, that the run can be resumed from it. The checkpoint layer keeps this flag.
void set_checkpoint_kept(bool kept) noexcept;
bool checkpoint_kept() noexcept;
