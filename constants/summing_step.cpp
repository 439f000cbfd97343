/*
 * Prints a step's heading before the base class opens the step, and later its grouped term count.
 */
#include "constants/summing_step.h"

#include "runtime/console.h"
#include "runtime/text_format.h"

namespace {

// Runs inside the base initialiser, so the heading reaches the console before DriverStep's
// constructor starts.
const DriverContext& after_heading(const DriverContext& ctx, const char* heading) {
    Console::print(heading);
    return ctx;
}

}  // namespace

SummingStep::SummingStep(const DriverContext& ctx, const char* heading, const char* event)
    : DriverStep(after_heading(ctx, heading), event, "Summing: ") {}

void SummingStep::print_terms(uint64_t terms) {
    Console::print_u64_grouped(terms, ' ');
    Console::println(" terms");
}
