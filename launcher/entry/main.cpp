// The numbrook launcher's process entry. Compiled at the x86-64 baseline like everything it calls, so
// it runs on any x86-64 processor and picks the build that fits.
#include "launcher/launcher.h"

int main(int argc, char** argv) { return launcher_main(argc, argv); }
