#pragma once
// Owner of one guarded block that a table builder (twiddle tables, NTT tables, work buffers) fills.
// Holder classes keep it as their last member; their own fields in front of it start zeroed.

#include "runtime/heap.h"

// The destructor body every holder shares: frees the block unless null or empty, then clears it.
inline void release_table_block(void*& block) {
    heap_free_if_set(block);
    block = nullptr;
}

struct TableHolder {
    void* block = nullptr;

    TableHolder() = default;
    TableHolder(const TableHolder&) = delete;
    TableHolder& operator=(const TableHolder&) = delete;
    ~TableHolder() { release_table_block(block); }
};
