#pragma once
// Pieces of the computation driver (ComputeParameters::run) that stand on their own.

class ComputeSession;

// The last-digits block on the console.
void print_last_digits(const ComputeSession& session);
// Version, processor, cores, memory and frequency in colour 't'.
void print_system_info(const ComputeSession& session);
