#pragma once

namespace nb {

// The computation program's entry: start-up order, command dispatch, exit status. bind_engines plugs the
// composition's transform engines into the multiplication descriptors; it runs once, after the processor
// check and before anything computes.
int program_main(int argc, char** argv, void (*bind_engines)());

}  // namespace nb
