#pragma once
// Several RAID groups serve one request on threads of their own, and each may report a fault or ask the
// user what to do. Holding this lock keeps one report or dialogue whole: prompts and answers of
// different groups never interleave.

#include <mutex>

class RaidConsoleLock {
public:
    RaidConsoleLock();

private:
    std::unique_lock<std::recursive_mutex> lock_;
};
