#pragma once
// The texts the program shows besides its settings menus: the banner, the warning and About screens,
// and the four "Compilation Options" screens of build facts.

#include <cstdint>
#include <utility>
#include <vector>

struct CommandArgs;

inline constexpr const char* kProgramVersion = "0.6.7 Build 9457";

void print_banner();
void warning_screen();
void about_screen();
int32_t command_warning(CommandArgs& args);
int32_t command_about(CommandArgs& args);

void compilation_options_menu();
void global_feature_controls_screen();
void top_level_options_screen();
void objects_library_screen();
void modules_library_screen();
void print_mulv2_thresholds();

// Developer aid: each pair right-aligned in two columns of 12.
void print_u64_pair_table(const std::vector<std::pair<uint64_t, uint64_t>>& table);
