#pragma once
// Test seam: a system call of the file layer made to fail at an exact point, as a failing disk, a full
// file system or a folder remounted read-only would make it fail, so a test reaches each error path
// every time. No user option reaches it.
//
// NUMBROOK_TEST_FAIL=<call>[@<name>]:<n>[:<errno>][,...] (read once, at the first call of the seam):
// the n-th call of that kind in the process (with @<name>: the n-th whose path ends in <name> or lies in
// a folder of that name, such as a swap path's "nbs-00-1") fails with that errno (a number, or EIO, EROFS,
// ENOSPC, EPERM, EACCES, EBUSY; EIO when none is given) instead of reaching the system. The kinds:
// "rename", "unlink", "fsync" (a folder's or a swap file's), "fdatasync" (a file written whole), "open"
// (the file layer's and the path files' opens, creations included), "write" (a write of a file written
// whole or of a path file), "look" (the look at which file stands at a name, `identify`), "read" (the
// read of a small file whole, `read_regular_file_at`: owner records, run marks, checkpoint files) and
// "list" (a folder's listing, `folder_entries` of storage/swap_owner.h, which fails past its first entry as
// a readdir error would; its path is the folder's). Each file-layer call of those kinds, in runtime/ and
// storage/, goes through the wrappers below or asks test_fault with its path first.

#include <sys/types.h>

#include <string>

// 0 when the call is to run; otherwise the errno it fails with (errno is set to it too). `path` may be
// null where a call has none (a descriptor's sync).
int test_fault(const char* call, const char* path);
// Tests in one process set the list here instead of in the environment ("": none); the counts restart.
void set_test_faults(const std::string& spec);
// True when any fault is asked: a caller whose path costs something to make makes it only then.
bool test_faults_asked();

// The system's calls, each behind the seam: what the POSIX call returns, errno set on failure.
int sys_rename(const char* from, const char* to);
int sys_unlink(const char* path);
int sys_unlinkat(int folder_fd, const char* name, int flags);
int sys_fsync(int fd, const char* path);
int sys_fdatasync(int fd, const char* path);
int sys_open(const char* path, int flags, mode_t mode);
