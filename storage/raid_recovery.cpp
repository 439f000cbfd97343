// What happens after each batch: success, a repair from parity, a repeat, a path flagged as failed or
// the end of the program. Read faults in a RAID 3 group are repaired without asking; everything else is
// put to the user. The decisions run on the group's thread after its path tasks have ended, and they are
// the only place where a path's Status and a group's failed count change during I/O. At a resume, before
// any I/O, a RAID 3 path whose folder went while the run was stopped, or was replaced by another, is put
// to the user the same way.

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "runtime/console.h"
#include "runtime/fatal.h"
#include "runtime/file.h"
#include "runtime/text_format.h"
#include "runtime/utf8.h"
#include "storage/raid_console.h"
#include "storage/raid_group_files.h"

namespace {

// Never destroyed: a dialogue may end the program (std::exit) while it holds the lock.
std::recursive_mutex& raid_console_mutex() {
    static auto* m = new std::recursive_mutex;
    return *m;
}

int64_t first_flagged(const RaidGroup& g) {
    for (std::size_t j = 0; j < g.paths.size(); j++)
        if (g.paths[j].Status == -1) return int64_t(j);
    return -1;
}

uint64_t lowest(uint64_t mask) { return uint64_t(std::countr_zero(mask)); }

// A dialogue asks until it gets an accepted answer and a re-attempt asks again when the fault stays,
// so an input that has already ended could never settle it: that ends the program instead.
uint64_t ask_option(uint64_t highest) {
    if (Console::input_ended()) fatal_input_ended();
    return Console::prompt_integer_in_range("option: ", 0, highest, 'T');
}

std::string path_name(std::size_t group, std::size_t path) {
    return "Path " + std::to_string(path) + " of the RAID 3 group " + std::to_string(group);
}

void report_single_fault(const std::wstring& file) {
    Console::print_error("An I/O Read Fault has been detected. Recovering from parity.");
    Console::println_label_value_w("File", file, 'Y');
    Console::print("\n", ' ');
}

}  // namespace

RaidConsoleLock::RaidConsoleLock() : lock_(raid_console_mutex()) {}

bool raid_failure_dialogue(const std::wstring& file, int64_t tolerance) {
    RaidConsoleLock lock;
    Console::print_error("A Ziru-Dara operation has failed.");
    Console::println_label_value_w("Path", file, 'Y');
    Console::print("\n", ' ');
    Console::print("This raid group can tolerate ", 'w');
    if (tolerance != 0)
        Console::print_i64(tolerance, 'G');
    else
        Console::print("0", 'R');
    Console::println(tolerance == 1 ? " more failure. (excluding this one)\n" : " more failures. (excluding this one)\n",
                     'w');
    Console::println("What do you wish to do?\n", 'w');
    Console::println("  0  -  Re-attempt the operation. (This may solve intermittent failures.)", 'Y');
    if (tolerance == 0) {
        Console::println("  1  -  Flag the drive as failed and continue.", 'y');
        Console::println("  2  -  Rebuild the drive on a different path.", 'y');
    } else {
        Console::println("  1  -  Flag the drive as failed and continue.", 'Y');
        Console::println("        (This raid group will not be able to tolerate anymore failures.)", 'Y');
        Console::println("  2  -  Rebuild this drive onto a new path and continue.", 'y');
        Console::println("        (Not Implemented Yet)", 'y');
    }
    Console::println("  3  -  Quit.\n", 'Y');
    for (;;) {
        const uint64_t answer = ask_option(3);
        if (answer == 0) return false;
        if (answer == 3) exit_program(1);
        if (answer == 1 && tolerance != 0) return true;
    }
}

bool RaidGroupFiles::verify_parity(uint64_t first, uint64_t slots) {
    if (group->check_parity(first, slots) == 0) return true;
    RaidConsoleLock lock;
    Console::print_error("A parity mismatch has been detected.", true);
    Console::println("This is a serious error because it has not been detected by hardware CRC.\n", ' ');
    Console::println("This error cannot be recovered because the program cannot determine", ' ');
    Console::println("which of the following files are corrupt:", ' ');
    for (std::size_t j = 0; j < files.size(); j++) Console::println_w(file_of(j), 'Y');
    Console::print("\n", 'w');
    Console::println("What do you wish to do?\n", 'w');
    Console::println("  0  -  Re-attempt the operation. (This may solve intermittent failures.)", 'Y');
    Console::println("  1  -  Quit.\n", ' ');
    if (ask_option(1) == 0) return false;
    exit_program(1);
}

void RaidGroupFiles::report_multiple_faults(uint64_t mask, bool writing) {
    RaidConsoleLock lock;
    Console::print_error(writing ? "I/O Write Faults have been detected in multiple drives."
                                 : "I/O Read Faults have been detected in multiple drives.",
                         true);
    Console::println("The program is not capable of handling multiple simultaneous I/O failures.\n", ' ');
    Console::println("Files:", 'w');
    for (uint64_t m = mask; m != 0; m &= m - 1) {
        const uint64_t j = lowest(m);
        Console::println_w(file_of(j), 'Y');
        group->paths[j].Status++;
    }
    Console::print_error("The program will now reattempt the operation...");
    Console::pause(' ');
    if (Console::input_ended()) fatal_input_ended();
}

bool RaidGroupFiles::settle_read(uint64_t mask, const char* label, const std::function<bool()>& clean,
                                 const std::function<void(uint64_t)>& rebuild) {
    if (group->type == kRaid0) return mask == 0 || raid_failure_dialogue(file_of(lowest(mask)), 0);
    if (group->type != kRaid3) return true;
    const int64_t flagged = first_flagged(*group);
    if (mask == 0) {
        if (flagged < 0) return clean();
        rebuild(uint64_t(flagged));
        return true;
    }
    if (flagged >= 0) return raid_failure_dialogue(file_of(lowest(mask)), 0);
    const uint64_t d = lowest(mask);
    RaidConsoleLock lock;
    if (std::popcount(mask) == 1) {
        report_single_fault(file_of(d));
        group->paths[d].Status++;
        rebuild(d);
        return true;
    }
    Console::println_label_i64(label, int64_t(mask), ' ');
    report_multiple_faults(mask, false);
    return false;
}

bool RaidGroupFiles::process_read(uint64_t first, uint64_t slots, uint64_t mask) {
    return settle_read(
        mask, "nmd_rf2_process_raid_la() -> ret", [&] { return verify_parity(first, slots); },
        [&](uint64_t path) { group->rebuild_path(first, slots, path); });
}

void rebuild_partial_blocks(const RaidGroup& group, const RaidBatch& batch, uint64_t path) {
    uint64_t slot = batch.first_slot;
    for (const StripeRun& run : batch.runs) {
        if (run.first_partial) group.rebuild_path(slot, 1, path);
        if (run.last_partial && (run.c > 1 || !run.first_partial)) group.rebuild_path(slot + run.c - 1, 1, path);
        slot += run.c;
    }
}

// Only the partly covered stripes were read: there is no whole batch to test parity on.
bool RaidGroupFiles::process_partial_read(const RaidBatch& batch, uint64_t mask) {
    return settle_read(
        mask, "nmd_rf2_process_raid_lp() -> ret", [] { return true; },
        [&](uint64_t path) { rebuild_partial_blocks(*group, batch, path); });
}

bool RaidGroupFiles::handle_write_failure(uint64_t, uint64_t, uint64_t mask) {
    if (mask == 0) return true;
    if (group->type == kRaid0) return raid_failure_dialogue(file_of(lowest(mask)), 0);
    if (group->type != kRaid3) return true;
    // Flagging one of several failed paths would leave the others' blocks lost while reporting success.
    if (std::popcount(mask) > 1) {
        report_multiple_faults(mask, true);
        return false;
    }
    const uint64_t d = lowest(mask);
    if (!raid_failure_dialogue(file_of(d), group->tolerance())) return false;
    group->paths[d].Status = -1;
    group->failed++;
    return true;
}

int folder_open_error(const std::wstring& folder) {
    const int fd = open(native_path(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    close(fd);
    return 0;
}

bool flag_unreachable_paths(RaidConfig& config,
                            const std::function<std::pair<std::string, std::string>(const std::wstring&)>& not_its_own) {
    bool flagged = false;
    for (std::size_t g = 0; g < config.groups.size(); g++) {
        RaidGroup& group = config.groups[g];
        if (group.type != kRaid3 || group.tolerance() < 1) continue;
        for (;;) {
            std::size_t lost = group.paths.size(), count = 0;
            std::string why;
            for (std::size_t j = 0; j < group.paths.size(); j++) {
                if (group.paths[j].Status == -1) continue;
                const int e = folder_open_error(group.paths[j].Path);
                // A folder that opens may still be another than the run's: a drive not mounted leaves its
                // mount point, and a folder made again at the path holds nothing of the run's, or another's.
                std::pair<std::string, std::string> wrong{"cannot be opened", e != 0 ? std::strerror(e) : ""};
                if (e == 0) wrong = not_its_own ? not_its_own(group.paths[j].Path) : std::pair<std::string, std::string>{};
                if (wrong.first.empty()) continue;
                if (count++ == 0) {
                    lost = j;
                    why = wrong.first + ": " + absolute_folder_text(w_to_utf8(group.paths[j].Path)) +
                          (wrong.second.empty() ? "" : ": " + wrong.second);
                }
            }
            // More than one is beyond parity: the run's lock refuses them by name.
            if (count != 1) break;
            RaidPath& path = group.paths[lost];
            const std::string folder = absolute_folder_text(w_to_utf8(path.Path));
            Console::print_error(path_name(g, lost) + " " + why);
            Console::println("If its drive is only not mounted, mount it and re-attempt. Flag it as failed only if "
                             "the drive is lost:\nits part of every saved number is then rebuilt from parity, "
                             "and the group can tolerate no further failure.",
                             'w');
            if (!raid_failure_dialogue(path.Path, group.tolerance())) continue;  // looked at again
            path.Status = -1;
            group.failed++;
            flagged = true;
            Console::println("\n" + path_name(g, lost) + " is flagged as failed: " + folder, 'Y');
            Console::println("Its part of every saved number is rebuilt from parity.\n", 'Y');
            break;
        }
    }
    return flagged;
}
