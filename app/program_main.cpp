#include "app/program_main.h"

#include <cstdio>

namespace nb {

int program_main(int, char**) {
    std::fputs("\n", stdout);
    std::fflush(stdout);
    return 0;
}

}  // namespace nb
