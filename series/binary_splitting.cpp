/*
 * Holds the fork threshold that the templates read at run time.
 */
#include "series/binary_splitting.h"

// Not atomic: change it only while no recursion runs.
uint64_t bsr::g_fork_terms = bsr::kForkTerms;
