#pragma once
// The double-buffered step loop of every streamed pass: chunk j lives in buffer half j % 2. While a
// worker processes chunk j, the calling thread writes chunk j-1 back and reads chunk j+1 into the half
// it freed, so disk and computation overlap; all file I/O stays on the calling thread.
//
//   read 0 | work 0 + read 1 | work 1 + write 0, read 2 | ... | work n-1 + write n-2 | write n-1
//
// Progress shows "( j / n )" in 'G' while chunk j is processed and "( n / n )" during the last write. An
// exception on either side is raised after both have ended, so the worker never outlives the buffers.

#include <cstdint>

#include "runtime/status_line.h"
#include "runtime/threads.h"

template <typename Read, typename Work, typename Write>
void stream_chunks(StatusLine* status, uint64_t n, Read&& read, Work&& work, Write&& write) {
    read(uint64_t(0), 0);
    for (uint64_t j = 0; j < n; j++) {
        StatusScope scope(status);
        scope.push_progress(int64_t(j), int64_t(n), 'G', kRedrawWhenDue);
        auto compute = [&] { work(j, int(j & 1)); };
        auto io = [&] {
            if (j >= 1) write(j - 1, int((j - 1) & 1));
            if (j + 1 < n) read(j + 1, int((j + 1) & 1));
        };
        Threads::run_both(compute, io);
    }
    StatusScope scope(status);
    scope.push_progress(int64_t(n), int64_t(n), 'G', kRedrawWhenDue);
    write(n - 1, int((n - 1) & 1));
}
