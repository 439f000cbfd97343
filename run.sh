#!/usr/bin/env bash
# Set up, build (Release) and run numbrook or its tests on a fresh Debian machine.
#   ./run.sh bench 25m     build the launcher and the five programs, then run the launcher with these
#                          arguments (here a Pi benchmark)
#   ./run.sh test          build everything (programs, test and benchmark programs), then run every test
#   ./run.sh sanitize      build the test programs with AddressSanitizer and UndefinedBehaviorSanitizer
#                          (-O1, in build-sanitize/), then run the unit tests
#   ./run.sh tsan          build the thread, series and product tests with ThreadSanitizer (-O1, in
#                          build-tsan/), then run the tests among them that fork
set -euo pipefail
cd "$(dirname "$0")"

mode=${1:-}
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
if [ "$mode" = test ] || [ "$mode" = sanitize ] || [ "$mode" = tsan ]; then
    [ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
fi
# The menu walk drives the program through a terminal from a Python script.
[ "$mode" != test ] || command -v python3 >/dev/null || need+=(python3)
if [ ${#need[@]} -gt 0 ]; then
    apt-get update && apt-get install -y "${need[@]}"
fi

jobs=$(nproc)
case $mode in
test)
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DNB_WERROR=ON -DNB_TESTS=ON -DNB_BENCH=ON >/dev/null
    cmake --build build -j"$jobs"
    exec ctest --test-dir build --output-on-failure -j"$jobs" --timeout 600
    ;;
sanitize)
    # g++ 12 at -O1 with the sanitizers reports a false -Wmaybe-uninitialized inside libstdc++'s std::regex.
    flags="-O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=all -Wno-maybe-uninitialized"
    cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DNB_WERROR=ON -DNB_TESTS=ON -DNB_BENCH=OFF >/dev/null
    cmake --build build-sanitize -j"$jobs" --target nb_unit_tests
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    # NttRecord.MisalignedRecordWarnsAndStillWorks places a record off its declared 32-byte alignment on
    # purpose, to reach the warning for misaligned records: undefined behaviour the sanitizer rightly reports.
    exec ctest --test-dir build-sanitize --output-on-failure -j"$jobs" --timeout 1800 -LE 'whole_program|graph' \
        -E '^NttRecord\.MisalignedRecordWarnsAndStillWorks$'
    ;;
tsan)
    flags="-O1 -g -fno-omit-frame-pointer -fsanitize=thread -Wno-maybe-uninitialized"
    cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DNB_WERROR=ON -DNB_TESTS=ON -DNB_BENCH=OFF >/dev/null
    cmake --build build-tsan -j"$jobs" --target test_runtime test_series test_vst
    export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
    # The thread-creation failure test limits the address space, which the sanitizer's shadow memory
    # cannot live with.
    build-tsan/test_runtime --gtest_brief=1 \
        --gtest_filter='ForkJoin*:ParallelRun*:Thread*:-ThreadErrorsDeathTest.*'
    build-tsan/test_series --gtest_brief=1
    exec build-tsan/test_vst --gtest_brief=1 --gtest_filter='EveryClass/VstProduct.*:VstProductEdges.*:TableFftProducts.*'
    ;;
*)
    # A new build folder leaves the test and benchmark programs out; an existing one keeps its options.
    # Either way only the launcher and the five programs are built.
    if [ -f build/CMakeCache.txt ]; then
        cmake -S . -B build >/dev/null
    else
        cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DNB_WERROR=ON -DNB_TESTS=OFF -DNB_BENCH=OFF >/dev/null
    fi
    cmake --build build -j"$jobs" --target numbrook_all_builds
    exec ./build/bin/numbrook "$@"
    ;;
esac
