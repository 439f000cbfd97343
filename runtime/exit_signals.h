#pragma once
// SIGINT, SIGTERM and SIGHUP end the program without leaving a partial output file or a terminal in
// bold colours: the handler deletes the temporary files not yet committed (runtime/file_atomic.h), writes
// the terminal's default colours "\033[39;49m" and a newline, and then the process dies by the same signal,
// so whoever started it still sees what ended it. A signal the program was started with ignored (nohup,
// a background job) stays ignored.

void install_exit_signal_handlers();
