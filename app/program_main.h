#pragma once

namespace nb {

// The computation program's entry: start-up order, command dispatch, exit status.
int program_main(int argc, char** argv);

}  // namespace nb
