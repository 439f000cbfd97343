#pragma once
// The command words of the program and the dispatcher that runs one of them.

#include <cstdint>
#include <map>
#include <string>

struct CommandArgs;

using CommandHandler = int32_t (*)(CommandArgs&);

// The seven command words, compared exactly.
const std::map<std::string, CommandHandler>& command_table();

// Main menu without an argument, else the first word's handler; an unknown word prints
// "Skipping unrecognized command: " with the argument and gives 1.
int32_t dispatch_command(CommandArgs& args);

int32_t command_custom(CommandArgs& args);
int32_t command_stress(CommandArgs& args);
int32_t command_benchio(CommandArgs& args);
