#pragma once
// A numbered menu of actions: the Advanced Options menu is one.

#include <cstdint>
#include <vector>

// An action returns the program's exit status, as the same feature does as a command.
using MenuAction = int32_t (*)();

struct MenuItem {
    const char* name;
    char color;                     // colour letter of the row
    MenuAction fn;                  // the action
    MenuAction fn2 = nullptr;       // runs instead of fn when set
};

// A screen that cannot fail, as a menu action.
template <void (*Screen)()>
int32_t screen_action() {
    Screen();
    return 0;
}

struct Menu {
    const char* title;
    std::vector<MenuItem> items;

    // Title, numbered rows, "option: " until the answer is a row number, then the row's action.
    // Returns the action's status.
    int32_t run() const;
};
