#pragma once
// The command line as every command and option parser walks it: all arguments, the index of the
// current one, and the current argument split at its first ':' into word and parameter.

#include <cstdint>
#include <string>
#include <vector>

struct CommandArgs {
    std::vector<std::string> args;  // element 0 is the program's own name
    uint64_t index = 0;             // the current argument; 0 before the first word is taken
    std::string command;            // the current argument before its first ':'
    std::string parameter;          // after the first ':'; empty without one

    CommandArgs() = default;
    CommandArgs(int argc, char** argv);
    explicit CommandArgs(std::vector<std::string> all) : args(std::move(all)) {}

    // An argument follows the current one.
    bool has_next() const { return index + 1 < args.size(); }
    // Moves to the next argument and splits it; none left throws "Expected more parameters.".
    void next();
    // The whole current argument, unchanged.
    const std::string& current() const { return args[index]; }
};

// Splits at the first ':' only: later colons belong to the parameter.
void split_argument(const std::string& argument, std::string& word, std::string& parameter);

[[noreturn]] void throw_expected_more_parameters();
