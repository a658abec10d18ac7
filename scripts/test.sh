#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the threaded core
# (platform, device, simulator, the reprogramming engine and the update
# package code) under ThreadSanitizer, every fuzz target for a bounded time,
# then the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer
# (without the benchmarks). Ends with the test runner's summary; exits
# non-zero when any test fails.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$ROOT/scripts/install-deps.sh"

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
export ASAN_OPTIONS="halt_on_error=1 detect_leaks=1 strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1"

# The test builds optimise lightly and keep only line tables for debugging:
# the sanitizers' reports still name files and lines, and the builds take
# about half the compiler time and a third of the disk of -O2 -g. The test
# files themselves are not optimised (the code they test is), which takes a
# further third off their compile time. The test framework's and Qt's
# headers are precompiled once per folder of tests and per Qt library.
TEST_FLAGS="-O1 -g1 -DNDEBUG"
TEST_BUILD=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$TEST_FLAGS"
            "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$TEST_FLAGS" -DMERROW_TEST_FILE_OPTIONS=-O0 -DMERROW_PCH=ON)

echo "== ThreadSanitizer build: platform, device, map, simulator, sync and update tests"
configure "$ROOT/build-tsan" "${TEST_BUILD[@]}" -DMERROW_SANITIZE=thread \
  -DMERROW_CORE_ONLY=ON -DMERROW_BUILD_BENCH=OFF
cmake --build "$ROOT/build-tsan" -j "$JOBS"
ctest --test-dir "$ROOT/build-tsan" -L '^(platform|device|map|sim|sync|update)(-slow|-socket)?$' -j "$JOBS" --timeout 600 --output-on-failure

# --- Fuzzing -----------------------------------------------------------------
# Every fuzz target built with clang and libFuzzer (ASan + UBSan), each
# fuzzing from its seeds for MERROW_FUZZ_SECONDS (15 s unless set).
echo "== Fuzz build (clang, libFuzzer + ASan + UBSan): every fuzz target"
CC=clang CXX=clang++ configure "$ROOT/build-fuzz" "${TEST_BUILD[@]}" -DMERROW_FUZZ=ON \
  -DMERROW_CORE_ONLY=ON -DMERROW_BUILD_BENCH=OFF -DMERROW_FUZZ_SECONDS="${MERROW_FUZZ_SECONDS:-15}"
cmake --build "$ROOT/build-fuzz" -j "$JOBS" --target merrow_fuzz
ctest --test-dir "$ROOT/build-fuzz" -L '^fuzz$' -j "$JOBS" --timeout 300 --output-on-failure
# --- end of fuzzing ---------------------------------------------------------

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build: every test"
configure "$ROOT/build-asan" "${TEST_BUILD[@]}" -DMERROW_SANITIZE=address \
  -DMERROW_BUILD_BENCH=OFF
cmake --build "$ROOT/build-asan" -j "$JOBS"
ctest --test-dir "$ROOT/build-asan" -j "$JOBS" --timeout 600 --output-on-failure

