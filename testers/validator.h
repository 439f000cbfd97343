#pragma once
// The Benchmark Validator: asks for a validation report, checks that it is a UTF-16 report of the
// current version and that its checksum matches its text, and prints the two times carried in the
// code. Every failure ends the program through the fatal path.

#include <cstdint>
#include <string>

#include "storage/checkpoint.h"

struct CommandArgs;

// Longer than any report the program writes, refused unread: the event log, the one part without a bound
// of its own, is at most a checkpoint's length of narrow text, each byte one 16-bit unit; the rest is small.
inline constexpr uint64_t kLongestReportBytes = 2 * uint64_t(kCheckpointLengthLimit) + (uint64_t(64) << 20);

void benchmark_validator();
int command_validate(CommandArgs& args);
// Returns only when the report passed.
void check_validation_file(const std::wstring& path);
// The path as typed, with ".txt" appended unless it already ends in it (case-sensitive).
std::wstring validation_file_path(const std::wstring& typed);
