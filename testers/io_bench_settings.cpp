// Settings and menu of the I/O Performance Analysis.
#include <algorithm>

#include "runtime/console.h"
#include "runtime/sysinfo.h"
#include "runtime/text_format.h"
#include "testers/io_bench.h"
#include "testers/vst_streaming.h"

namespace {

// Floor for a size typed in the menu, 128 MiB. The two init methods do not apply it.
constexpr uint64_t kMinimumMemory = 134217728;
constexpr uint64_t kMemoryCap = 0x77fffffffffffff1ull;  // the available-memory cap
constexpr uint64_t kSmallestMinIO = 4096;

// Eight times the bytes, or all ones where that does not fit.
uint64_t file_bytes_for(uint64_t memory) { return memory > (~uint64_t(0) >> 3) ? ~uint64_t(0) : memory << 3; }

void print_option(const char* number) { Console::print(number, 'G'); }

// Shows the fields as refresh() left them, so menu() calls that first. The swap file size carries
// no option number because it is derived from the memory size.
void draw_menu(const IOBenchSettings& s) {
    Console::println("\n\nI/O Performance Analysis:\n", 'P');
    Console::println("Enter # to change option:\n", 'w');
    print_option("   1  ");
    Console::println_label_i64_bytes_padded(17, "Memory:", int64_t(s.memory), 'Y');
    print_option("      ");
    Console::println_label_i64_bytes_padded(17, "Swap file Size:", int64_t(s.file_size), 'Y');
    print_option("   3  ");
    Console::println_label_i64_grouped_padded(12, "Threads:", int64_t(s.threads), 'T');
    Console::print("\n", ' ');
    print_option("   4  ");
    Console::println_label_i64_bytes_padded(28, "Normalized Min I/O Size:", int64_t(s.minIO), 'Y');
    Console::print("      ", ' ');
    Console::println_label_i64_bytes_padded(28, "Global     Min I/O Size:", int64_t(s.descriptor->minIO_logical), 'Y');
    Console::print("\n", ' ');
    print_option("   5  ");
    Console::println("View Swap-File Configuration", 'w');
    print_option("   6  ");
    Console::println("Change Swap-File Configuration", 'w');
    Console::print("\n", ' ');
    Console::println("   0  Start I/O Performance Analysis!\n", 'G');
}

void ask_memory(IOBenchSettings& s) {
    Console::println("Please Select a Memory Cap:\n");
    Console::println("Enter a memory limit: (e.g. 768MB, 2.5GB, etc...)");
    const uint64_t v = Console::prompt_size("Bytes: ", 'T');
    // Both limits apply before the size is stored: an answer of 64MB becomes 134217728 bytes.
    // set_memory also recomputes the file size, so the two stay in proportion.
    s.set_memory(v < kMinimumMemory ? kMinimumMemory : std::min(v, kMemoryCap));
    Console::println("\n");
}

void ask_min_io(IOBenchSettings& s) {
    Console::println("Enter a minimum sequential access size: (e.g. 256KB, 2MB, etc...)");
    s.set_min_io(Console::prompt_size("Bytes: ", 'T'));
    Console::println("\n");
}

}  // namespace

void IOBenchSettings::init_defaults() {
    // Dividing before multiplying keeps the product from overflowing: 17179869184 bytes available
    // give 536870912 * 31 = 16642998272 bytes of memory and a file of 133143986176 bytes.
    const uint64_t available = available_physical_memory() / 32 * 31;
    memory = available;
    file_size = file_bytes_for(available);
    minIO = 262144;
    threads = uint64_t(std::max<int64_t>(logical_processor_count(), 1));
    // refresh() dereferences the descriptor, so it has to be set before that call.
    descriptor = &own_descriptor;
    refresh();
}

// Keeps the caller's pointer, which must not be null and must stay valid as long as these settings
// are used. The memory passed in is only a starting value: refresh() may raise it, and the file
// size with it.
void IOBenchSettings::init_from_params(SwapDescriptor* swap, uint64_t memory_bytes, uint64_t thread_count) {
    memory = memory_bytes;
    threads = thread_count;
    file_size = file_bytes_for(memory_bytes);
    descriptor = swap;
    minIO = swap->minIO_physical;
    refresh();
}

// Restores the rules between the fields after one of them has changed. The order matters: the
// memory must have its final value before the file size is derived from it. The file size is only
// ever raised here.
void IOBenchSettings::refresh() {
    io_buffer_bytes = descriptor->buffer_total();
    // With 96 MiB of I/O buffers, a memory of 128 MiB becomes 192 MiB.
    if (memory < 2 * io_buffer_bytes) memory = 2 * io_buffer_bytes;
    // As a swap run raises its working memory to the least the computation needs: many threads need
    // more than a small memory holds, and the streaming pass would stop the analysis half-way.
    memory = vst_streaming_memory(memory, threads);
    // The strided passes reach 8 x memory into the file: a file sized before the memory was raised would
    // end before them.
    file_size = std::max(file_size, file_bytes_for(memory));
    descriptor->set_minIO(minIO);
}

void IOBenchSettings::set_memory(uint64_t bytes) {
    // Stays within the signed range because draw_menu prints the value as int64_t. The file size
    // is replaced rather than raised, so choosing less memory also shrinks the file.
    memory = std::min<uint64_t>(bytes, uint64_t(INT64_MAX));
    file_size = file_bytes_for(memory);
}

// An entry of 1024 is stored as 4096. The descriptor receives the new value at the next refresh().
void IOBenchSettings::set_min_io(uint64_t bytes) { minIO = std::max(bytes, kSmallestMinIO); }

// Leaves a valid configuration alone and otherwise tries the default path. False means that the
// error is already printed and the analysis must not start.
bool IOBenchSettings::ensure_swap_paths() {
    if (descriptor->is_valid()) return true;
    if (const char* error = descriptor->configure_default_path()) {
        Console::print_error(error);
        return false;
    }
    return true;
}

int32_t IOBenchSettings::menu() {
    for (;;) {
        // A new thread count or memory size can push other fields up, so they are settled before
        // the screen shows them.
        refresh();
        draw_menu(*this);
        const uint64_t option = Console::prompt_integer_in_range("option: ", 0, 9, 'T');
        Console::print("\n", ' ');
        switch (option) {
            case 0:
                if (!ensure_swap_paths()) return 1;
                // The descriptor may just have been given its default path, so the sizes taken
                // from it are computed again before run().
                refresh();
                run();
                return 0;
            case 1: ask_memory(*this); break;
            case 3: threads = Console::prompt_integer_in_range("Threads: ", 1, 256, 'T'); break;
            case 4: ask_min_io(*this); break;
            case 5:
                descriptor->print_settings(file_size);
                Console::pause(' ');
                Console::println("\n");
                break;
            case 6: descriptor->configure_menu(file_size); break;
            default: break;  // 2, 7, 8, 9: redraw
        }
    }
}
