#pragma once
// A numbered menu of actions: the Advanced Options menu is one.

#include <cstdint>
#include <vector>

struct MenuItem {
    const char* name;
    char color;                  // colour letter of the row
    void (*fn)();                // the action
    void (*fn2)() = nullptr;     // runs instead of fn when set
};

struct Menu {
    const char* title;
    std::vector<MenuItem> items;

    // Title, numbered rows, "option: " until the answer is a row number, then the row's action.
    // Returns the chosen row.
    int32_t run() const;
};
