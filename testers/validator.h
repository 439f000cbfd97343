#pragma once
// The Benchmark Validator: asks for a validation report, checks that it is a UTF-16 report of the
// current version and that its checksum matches its text, and prints the two times carried in the
// code. Every failure ends the program through the fatal path.

#include <string>

struct CommandArgs;

void benchmark_validator();
int command_validate(CommandArgs& args);
// Returns only when the report passed.
void check_validation_file(const std::wstring& path);
// The path as typed, with ".txt" appended unless it already ends in it (case-sensitive).
std::wstring validation_file_path(const std::wstring& typed);
