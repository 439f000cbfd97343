/*
 * Forks a child that owns the folder lock and steers it over two pipes, one for requests and one
 * for single-byte answers. Since ask blocks until the answer comes, the child has already acted
 * when hold or release returns.
 */
#include "runtime/test_support/folder_holder.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "runtime/folder_lock.h"
#include "runtime/utf8.h"

namespace nb::test {

FolderHolder::FolderHolder() {
    if (pipe(to_) != 0 || pipe(from_) != 0) std::abort();
    child_ = fork();
    if (child_ == 0) {
        // The child's copy of the writing end must go, or its read would never see the end of the
        // pipe and the destructor would wait for good.
        close(to_[1]);
        close(from_[0]);
        std::unique_ptr<FolderLock> held;
        for (;;) {
            char request[4096];
            const ssize_t n = read(to_[0], request, sizeof request - 1);
            if (n <= 0) _exit(0);
            request[n] = 0;
            // Any earlier lock goes first, so "r" needs no branch of its own.
            held.reset();
            char answer = 'y';
            if (request[0] == 'h') {
                held = std::make_unique<FolderLock>();
                answer = held->take(utf8_to_w(request + 1)) == FolderLock::Result::taken ? 'y' : 'n';
            }
            if (write(from_[1], &answer, 1) != 1) _exit(1);
        }
    }
    close(to_[0]);
    close(from_[1]);
}

FolderHolder::~FolderHolder() {
    close(to_[1]);
    close(from_[0]);
    int status = 0;
    waitpid(child_, &status, 0);
}

bool FolderHolder::hold(const std::string& folder) { return ask("h" + folder); }

void FolderHolder::release() { ask("r"); }

bool FolderHolder::ask(const std::string& what) {
    char answer = 0;
    if (write(to_[1], what.data(), what.size()) != ssize_t(what.size()) || read(from_[0], &answer, 1) != 1) return false;
    return answer == 'y';
}

}  // namespace nb::test
