// The "Change Swap Configuration" menu with its dialogues and the "Advanced Swap I/O Blocksize" prompt.
// Every change goes straight into the configuration; I/O buffers are allocated later by the caller.

#include <algorithm>
#include <string>

#include "runtime/console.h"
#include "runtime/fatal.h"
#include "runtime/text_format.h"
#include "storage/raid_descriptor.h"

namespace {

// `valid` must be the same value that sets the lower bound of the prompt in configure_menu: when
// it is false, the line for option 0 gives way to a notice, and 0 is not accepted either. Options
// 7 and 8 are display only, since the prompt's range ends at 6.
void print_menu_options(bool valid) {
    Console::println("============================================================\n", 'P');
    Console::print("  1  -  Quick Configure:  ", 'G');
    Console::println("Default Path Only", 'T');
    Console::print("  2  -  Quick Configure:  ", 'G');
    Console::print("RAID 0  ", 'T');
    Console::println("(No Redundancy)", 'R');
    Console::print("  3  -  Quick Configure:  ", 'G');
    Console::print("RAID 3  ", 'T');
    Console::println("(Tolerate 1 Drive Failure)\n", 'Y');
    Console::println("        Manual Configure Hybrid RAID:", 'w');
    Console::println("  4  -      Add a new Group", 'Y');
    Console::println("  5  -      Add a new Drive/Path", ' ');
    Console::println("", ' ');
    Console::println("  6  -  Clear All and Start Over", 'R');
    Console::println("", ' ');
    Console::println("  7  -  Save Configuration to a File    (Not Available Yet)", 't');
    Console::println("  8  -  Load Configuration from File    (Not Available Yet)", 't');
    Console::println("", ' ');
    if (valid)
        Console::println("  0  -  Done\n", 'G');
    else
        Console::println("        The current configuration is invalid.\n", 'g');
}

// A null `error` covers both success and a cancelled dialogue, so neither makes the user press
// through a pause. A real message is held on screen before the menu loop prints the settings
// again.
void report_and_pause(const char* error) {
    if (!error) return;
    Console::print_error(error);
    Console::print("\n", ' ');
    Console::pause(' ');
}

// Asks for one path until the configuration takes it. Each refusal is followed by the same question,
// so an ended input must end the program instead of asking for ever.
void ask_path_until_taken(RaidConfig& config, uint64_t group, uint64_t index, unsigned width) {
    // `index` only labels the prompt, padded to `width` so that the paths line up; add_path gets
    // the group and the text alone. A blank line is passed on like any other.
    for (;;) {
        Console::print("Path ", 'w');
        Console::print_i64_align_right(width, int64_t(index), 'w');
        Console::print(":  ", 'w');
        const std::wstring line = Console::read_line_w('T');
        const char* error = config.add_path(group, line);
        if (!error) return;
        Console::print_error(error);
        Console::print("\n", ' ');
        // Tested only after a refusal, so a last line that the configuration accepts still counts
        // even if the input ends with it.
        if (Console::input_ended()) fatal_input_ended();
    }
}

// The head of the RAID 0 and RAID 3 dialogues; returns the number of drives.
uint64_t ask_drive_count(const char* title, uint64_t fewest, uint64_t most) {
    Console::println(title, 'P');
    Console::print("How many drives? (min = " + std::to_string(fewest) + ", max = ", 'w');
    Console::print_u64(most, 'w');
    Console::println(")", 'w');
    const uint64_t n = Console::prompt_integer_in_range("Drives: ", fewest, most, 'T');
    Console::println("\nEnter the Paths. (Blank path will use the default path.)", 'w');
    return n;
}

}  // namespace

// Loops until a choice completes the configuration; each way out returns nullptr, because errors
// are shown here and lead back to the menu. `bytes_needed` is used only for the settings display.
const char* RaidConfig::configure_menu(uint64_t bytes_needed) {
    for (;;) {
        // Options 4 to 6 change the groups and come back here, so the sizes are derived again
        // before they are printed. The per-file buffer size is passed back in unchanged, to be
        // applied to the new layout.
        compute_block_sizes();
        set_buffer_size(buffer_per_file);
        print_settings(bytes_needed);
        const bool valid = is_valid();
        print_menu_options(valid);
        const uint64_t option = Console::prompt_integer_in_range("option: ", valid ? 0 : 1, 6, 'T');
        Console::print("\n", ' ');
        switch (option) {
            case 0: return nullptr;
            case 1:
                if (const char* error = configure_default_path()) {
                    Console::print_error(error);
                    // Leaves the switch, not the loop: the menu is shown again and the user can
                    // pick another option.
                    break;
                }
                return nullptr;
            case 2:
                // The result can be ignored, as raid0_menu returns only nullptr: refused paths are
                // asked for again inside it. Returning from here bypasses the top of the loop, so
                // the sizes have to be recomputed before leaving.
                raid0_menu();
                compute_block_sizes();
                set_buffer_size(buffer_per_file);
                return nullptr;
            case 3:
                raid3_menu();
                compute_block_sizes();
                set_buffer_size(buffer_per_file);
                return nullptr;
            case 4: report_and_pause(add_group_menu()); break;
            case 5: report_and_pause(add_path_menu()); break;
            case 6: clear(); break;
        }
    }
}

// Builds one single-path group per drive, so three drives give groups 0, 1 and 2 with one path
// each. The old configuration is dropped before the first question, and the dialogue offers no
// cancel.
const char* RaidConfig::raid0_menu() {
    clear();
    const uint64_t n = ask_drive_count("Configure RAID 0\n", 1, kMaxRaidGroups);
    for (uint64_t i = 0; i < n; i++) {
        add_group(kRaid0);
        // `i` serves as both group index and label. That holds because clear() ran first and each
        // turn adds exactly one group before asking for its path.
        ask_path_until_taken(*this, i, i, 2);
    }
    return nullptr;
}

// Unlike raid0_menu, puts all drives into the single group 0. The minimum is two because RAID 3
// gives one drive's worth of space to parity: four drives hold three drives' worth of data.
const char* RaidConfig::raid3_menu() {
    clear();
    const uint64_t n = ask_drive_count("Configure RAID 3\n", 2, kMaxRaidPaths);
    add_group(kRaid3);
    for (uint64_t i = 0; i < n; i++) ask_path_until_taken(*this, 0, i, 1);
    return nullptr;
}

// The limit is checked before anything is printed, so a full configuration gets the error without
// a pointless question. A group added here gets its paths separately, through option 5.
const char* RaidConfig::add_group_menu() {
    if (groups.size() >= kMaxRaidGroups) return "The maximum number of groups has been exceeded.";
    Console::println("Add a new Group\n", 'P');
    Console::println("Select Raid Mode:\n", 'w');
    Console::print("  0  -  ", 'w');
    Console::print("RAID 0          ", 'G');
    Console::println("( Multiple Drives - No Redundancy. )", 'w');
    Console::print("  1  -  ", 'w');
    Console::print("RAID 3          ", 'G');
    Console::println("( Tolerate up to 1 drive failure. )", 'w');
    Console::print("  2  -  ", 'w');
    Console::println("Cancel", 'G');
    Console::println("", 'w');
    switch (Console::prompt_integer_in_range("choice: ", 0, 2, 'T')) {
        case 0: return add_group(kRaid0);
        case 1: return add_group(kRaid3);
        // Cancel looks the same as success to the caller, which goes back to the menu without a
        // pause.
        default: return nullptr;
    }
}

const char* RaidConfig::add_path_menu() {
    // Also protects the range below: with no groups, the unsigned `groups.size() - 1` would wrap
    // to a huge upper bound.
    if (groups.empty()) return "Please add a group first.";
    Console::println("Add a new Path\n", 'P');
    const uint64_t group = Console::prompt_integer_in_range("Which Group: ", 0, groups.size() - 1, 'T');
    Console::println("Enter Path. (Blank path will use the default path.)", 'w');
    Console::print("Path :  ", 'w');
    // One attempt only: a refusal goes back to the menu to be reported, where ask_path_until_taken
    // would repeat the question.
    return add_path(group, Console::read_line_w('T'));
}

// `current` is only displayed; the new size is the return value, and storing it is up to the
// caller.
uint64_t prompt_min_io_size(uint64_t current) {
    Console::println("\nAdvanced Swap I/O Blocksize:\n", 'P');
    Console::println("This setting controls the minimum sequential access block when", 'w');
    Console::println("performing non-sequential access to disk.", 'w');
    Console::println("", ' ');
    Console::println("  This setting is used to determine when the program should trade disk seeks", 'Y');
    Console::println("for more I/Os. This setting only matters on extremely large computations", 'Y');
    Console::println("where disk access becomes extremely non-sequential.", 'Y');
    Console::println("", ' ');
    Console::println("  Roughly speaking, this value should be equal the # of bytes that can be", 'w');
    Console::println("read sequentially in the same amount of time it takes to perform a seek.", 'w');
    Console::println("", ' ');
    Console::println("  - For most hard drives (2014 hardware) it would be around 256k - 1MB.", 'w');
    Console::println("  - Solid state drives can use a smaller value. But they are not recommended", 'w');
    Console::println("    due to the sheer quantity of writes that they will be subject to.", 'w');
    Console::println("", ' ');
    Console::print("Current Size: ", 'w');
    Console::println_u64_bytes(current, 'Y');
    Console::println("", ' ');
    Console::println("Enter a minimum sequential access size: (e.g. 256KB, 2MB, etc...)", 'w');
    // Smaller entries are raised to 4096 without a message, so an input of 1000 bytes yields 4096.
    // No upper limit is applied here.
    return std::max<uint64_t>(Console::prompt_size("Bytes: ", 'T'), 4096);
}

// Takes the configuration as const and changes nothing. `bytes_needed` matters only when the
// configuration is valid; both branches end in the same pause.
void view_swap_configuration(const RaidConfig& config, uint64_t bytes_needed) {
    if (config.is_valid()) {
        config.print_settings(bytes_needed);
    } else {
        Console::println("\n\nNo swap configuration set. Will use default path.\n", 'R');
        Console::apply_color('w');
    }
    Console::pause(' ');
}
