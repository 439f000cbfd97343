/*
 * Answers questions about the machine through one shared probe pointer, so that replacing the
 * probe changes the processor and memory figures together; the brand string comes straight from
 * CPUID instead. Available memory is read from the meminfo text first, and from page counts when
 * that text does not parse. The two warning functions build on these figures and treat zero as
 * "not known", so a failed reading does not raise an alarm.
 */
#include "runtime/sysinfo.h"

#include "runtime/console.h"

#include <cpuid.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace {

class OsProbe : public SystemProbe {
public:
    int64_t online_processors() override { return sysconf(_SC_NPROCESSORS_ONLN); }
    int64_t page_size() override { return sysconf(_SC_PAGESIZE); }
    int64_t physical_pages() override { return sysconf(_SC_PHYS_PAGES); }
    int64_t free_pages() override { return sysconf(_SC_AVPHYS_PAGES); }
    std::string meminfo_text() override {
        std::ifstream in("/proc/meminfo");
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

OsProbe os_probe;
SystemProbe* current_probe = &os_probe;

}  // namespace

SystemProbe* set_system_probe(SystemProbe* probe) {
    SystemProbe* previous = current_probe;
    // Null maps back to the built-in probe, so current_probe always points somewhere and the
    // queries below need no null check.
    current_probe = probe != nullptr ? probe : &os_probe;
    // The built-in probe is reported as null, which means a caller can hand the returned value
    // back to this function to restore the earlier state.
    return previous == &os_probe ? nullptr : previous;
}

int64_t logical_processor_count() { return current_probe->online_processors(); }

bool parse_meminfo_available(const std::string& text, uint64_t& bytes) {
    static const char kKey[] = "MemAvailable:";
    std::size_t at = 0;
    // The key must start a line.
    while ((at = text.find(kKey, at)) != std::string::npos && at != 0 && text[at - 1] != '\n') at++;
    if (at == std::string::npos) return false;
    // sizeof counts the terminating zero, hence the - 1: p lands just behind the colon.
    std::size_t p = at + sizeof(kKey) - 1;
    while (p < text.size() && text[p] == ' ') p++;
    if (p >= text.size() || text[p] < '0' || text[p] > '9') return false;
    uint64_t kib = 0;
    for (; p < text.size() && text[p] >= '0' && text[p] <= '9'; p++) {
        // Checked before the multiplication: a kib that passes is at most 1844674407370955160, and
        // ten times that plus 9 still fits in 64 bits.
        if (kib > (~uint64_t(0) - 9) / 10) return false;
        kib = kib * 10 + uint64_t(text[p] - '0');
    }
    while (p < text.size() && text[p] == ' ') p++;
    // p is at most text.size() here, which compare accepts; a text ending after the digits
    // compares as empty and is refused.
    if (text.compare(p, 2, "kB") != 0) return false;
    // The cap is compared in KiB, before multiplying, so kib * 1024 cannot overflow.
    bytes = kib > kAvailableMemoryCap / 1024 ? kAvailableMemoryCap : kib * 1024;
    return true;
}

uint64_t available_physical_memory() {
    uint64_t bytes = 0;
    if (!parse_meminfo_available(current_probe->meminfo_text(), bytes)) {
        bytes = uint64_t(current_probe->free_pages()) * uint64_t(current_probe->page_size());
    }
    return bytes > kAvailableMemoryCap ? kAvailableMemoryCap : bytes;
}

uint64_t total_physical_memory() {
    return uint64_t(current_probe->physical_pages()) * uint64_t(current_probe->page_size());
}

void collapse_spaces48(char buffer[48]) {
    std::size_t write = 0;
    bool leading = true;
    char previous = 0;  // the input byte before the current one (the output may have overwritten it)
    for (std::size_t read = 0; read < 48; read++) {
        const char c = buffer[read];
        // For "  A  B " the two leading blanks go, one of the middle pair stays and a single
        // trailing blank stays too, giving "A B ".
        const bool drop = c == ' ' && (leading || previous == ' ');
        if (c != ' ') leading = false;
        previous = c;
        if (!drop) buffer[write++] = c;
    }
    std::memset(buffer + write, 0, 48 - write);
}

std::string cpu_brand_string() {
    char buffer[48] = {};
    for (unsigned leaf = 0; leaf < 3; leaf++) {
        unsigned regs[4] = {};
        // Three consecutive leaves give 16 bytes apiece, in the order eax, ebx, ecx, edx, and fill
        // the 48 bytes exactly.
        __cpuid_count(0x80000002u + leaf, 0, regs[0], regs[1], regs[2], regs[3]);
        std::memcpy(buffer + 16 * leaf, regs, 16);
    }
    collapse_spaces48(buffer);
    // The text may use all 48 bytes with no terminator, so the length search is bounded.
    return std::string(buffer, strnlen(buffer, 48));
}

void print_memory_shortage_line(uint64_t bytes_needed) {
    const uint64_t physical = total_physical_memory();
    const uint64_t available = available_physical_memory();
    // The total is tested first because closing other programs cannot cure that shortage; at most
    // one of the two lines is printed.
    if (physical != 0 && physical < bytes_needed)
        Console::println("        Warning: There is insufficient physical memory.", 'R');
    else if (available != 0 && available < bytes_needed)
        Console::println("        Warning: There is insufficient available physical memory.", 'R');
}

void warn_insufficient_memory(uint64_t bytes_needed) {
    const uint64_t available = available_physical_memory();
    if (available == 0 || available >= bytes_needed) return;
    Console::print_error(
        "Warning:\nThere is insufficient available memory to perform this operation.\n\n"
        "Insufficient memory may lead to virtual memory thrashing which can cause severe\n"
        "performance degradation and/or system unresponsiveness.\n");
    Console::pause(' ');
    Console::println("\n", ' ');
}
