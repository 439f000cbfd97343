#pragma once
// What the program asks of the machine: processors, memory, the processor's brand string, and the
// warning before a computation that needs more memory than is available. The system queries go
// through a replaceable SystemProbe so that tests can feed their own answers.

#include <cstdint>
#include <string>

class SystemProbe {
public:
    virtual ~SystemProbe() = default;
    virtual int64_t online_processors() = 0;  // sysconf(_SC_NPROCESSORS_ONLN)
    virtual int64_t page_size() = 0;          // sysconf(_SC_PAGESIZE)
    virtual int64_t physical_pages() = 0;     // sysconf(_SC_PHYS_PAGES)
    virtual int64_t free_pages() = 0;         // sysconf(_SC_AVPHYS_PAGES)
    virtual std::string meminfo_text() = 0;   // contents of /proc/meminfo, empty when unreadable
};

// Installs a probe (null: the operating system); returns the previous one (null for the default).
SystemProbe* set_system_probe(SystemProbe* probe);

constexpr uint64_t kAvailableMemoryCap = 0x77fffffffffffff1ULL;

int64_t logical_processor_count();
// Memory the kernel can give without swapping: its MemAvailable figure when it reports one (free pages
// alone would count the reclaimable page cache as used), free pages x page size otherwise; capped.
uint64_t available_physical_memory();
uint64_t total_physical_memory();

// The "MemAvailable:" figure of a /proc/meminfo text in bytes; false when absent or unreadable.
bool parse_meminfo_available(const std::string& text, uint64_t& bytes);

// Leading blanks dropped, runs of blanks made one, the rest zero-filled; in place.
void collapse_spaces48(char buffer[48]);
std::string cpu_brand_string();

// Red warning and a wait for ENTER when the available memory is known and below the need.
void warn_insufficient_memory(uint64_t bytes_needed);
// The settings screens' line under "Start Computation!" when the total (else the available) physical
// memory is known and below the need; nothing otherwise.
void print_memory_shortage_line(uint64_t bytes_needed);
