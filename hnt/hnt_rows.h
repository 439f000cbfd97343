#pragma once
// Raw shape rows of each build's size table, grouped by k (see hnt_rows.cpp for where they come from).
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>

#include "runtime/build_values.h"

struct HntKRows {
    uint64_t k;
    std::initializer_list<uint64_t> m;
};

struct HntRowSource {
    const HntKRows* rows;
    size_t count;
};

HntRowSource hnt_main_rows(nb::BuildId build);
HntRowSource hnt_ext_rows(nb::BuildId build);
