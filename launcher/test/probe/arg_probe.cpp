// Test helper started by the launcher tests in place of a build: writes each of its arguments followed
// by a NUL byte to the file named by NB_PROBE_OUT, then exits with NB_PROBE_STATUS or is killed by the
// signal NB_PROBE_SIGNAL.
#include <csignal>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (const char* path = std::getenv("NB_PROBE_OUT")) {
        std::FILE* f = std::fopen(path, "wb");
        if (!f) return 90;
        for (int i = 1; i < argc; ++i) {
            std::fputs(argv[i], f);
            std::fputc('\0', f);
        }
        std::fclose(f);
    }
    if (const char* sig = std::getenv("NB_PROBE_SIGNAL")) std::raise(std::atoi(sig));
    const char* status = std::getenv("NB_PROBE_STATUS");
    return status ? std::atoi(status) : 0;
}
