/*
 * Lists the items as numbered rows, asks for a row number and returns the status of that row's
 * action.
 */
#include "app/menu.h"

#include "runtime/console.h"

int32_t Menu::run() const {
    Console::println(title, 'P');
    Console::println("", 'w');
    for (size_t i = 0; i < items.size(); ++i) {
        const MenuItem& item = items[i];
        Console::print_i64_align_right(3, static_cast<int64_t>(i), item.color);
        Console::println(std::string(9, ' ') + item.name, ' ');
    }
    Console::println("\n", 'w');
    // With no items, size() - 1 would wrap, so the range becomes 0 to 0 and the check after the
    // prompt returns 0.
    const uint64_t last = items.empty() ? 0 : items.size() - 1;
    const uint64_t choice = Console::prompt_integer_in_range("option: ", 0, last, 'T');
    Console::println("\n", ' ');
    if (choice >= items.size()) return 0;
    const MenuItem& item = items[choice];
    if (item.fn2) return item.fn2();
    return item.fn ? item.fn() : 0;
}
