#pragma once
// The prompts behind the settings of the Custom Compute a Constant menu. Each shows its choices, reads
// an answer and hands it to the validating setter; a refused value is reported and asked for again
// (the constant menu reports and waits instead).

class ComputeParameters;

void select_constant_menu(ComputeParameters& params);
void select_algorithm_menu(ComputeParameters& params);
void prompt_decimal_digits(ComputeParameters& params);
void prompt_hex_digits(ComputeParameters& params);
void prompt_output_path(ComputeParameters& params);
void select_output_format_menu(ComputeParameters& params);
void select_mode_menu(ComputeParameters& params);

// Sqrt(n) of a perfect square is refused: r = the rounded double square root, r * r == n.
bool is_perfect_square(unsigned long long n);
