#!/usr/bin/env bash
# Set up, build (Release) and run numbrook or its tests on a fresh Debian machine.
#   ./run.sh bench 25m     build, then run the launcher with these arguments (a Pi benchmark)
#   ./run.sh test          build, then run every test
set -euo pipefail
cd "$(dirname "$0")"

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
# The menu walk drives the program through a terminal from a Python script.
[ "${1:-}" != test ] || command -v python3 >/dev/null || need+=(python3)
if [ ${#need[@]} -gt 0 ]; then
    apt-get update && apt-get install -y "${need[@]}"
fi

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DNB_WERROR=ON >/dev/null
cmake --build build -j"$jobs"

if [ "${1:-}" = test ]; then
    exec ctest --test-dir build --output-on-failure -j"$jobs" --timeout 600
fi
exec ./build/bin/numbrook "$@"
