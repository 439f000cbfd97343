#pragma once
// What the user sees of the Log(n) formulas: algorithm names and descriptions, the "Log(n) Formula
// Generator" screen, and compact one-line listings for developers.

#include <cstdint>
#include <string>

#include "constants/log_formula.h"

// "Primary Machin-like Formula (3 terms)" for index 0, "Secondary ..." for any other index.
std::string log_algorithm_name(uint64_t index, const MachinFormula& f);
// "Log[n] = " with one line per term and the cost at p words.
std::string format_log_formula(uint64_t n, const MachinFormula& f, uint64_t p);
// The screen of the Advanced Options menu: asks n and the digits, shows both formulas.
void log_formula_generator_menu();

// One-line forms: 18*ArcCoth[26] - 2*ArcCoth[4801] + 8*ArcCoth[8749].
std::string compact_formula_text(const MachinFormula& f, const char* function);
void print_formula_compact(const MachinFormula& f);
void print_factor_list(const FactorList& f);
// Builds, prints and verifies both formulas of every n from 2 to last_n.
void list_log_formulas(uint64_t last_n, double X);
