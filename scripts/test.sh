#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the threaded core
# (platform, device, simulator) under ThreadSanitizer, then the whole suite
# under AddressSanitizer and UndefinedBehaviorSanitizer (without the
# benchmarks). Ends with the test runner's summary; exits non-zero when any
# test fails.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$ROOT/scripts/install-deps.sh"

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
export ASAN_OPTIONS="halt_on_error=1 detect_leaks=1 strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1"

echo "== ThreadSanitizer build: platform, device and simulator tests"
configure "$ROOT/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMERROW_SANITIZE=thread \
  -DMERROW_CORE_ONLY=ON -DMERROW_BUILD_BENCH=OFF
cmake --build "$ROOT/build-tsan" -j "$JOBS"
ctest --test-dir "$ROOT/build-tsan" -L '^(platform|device|sim)(-slow|-socket)?$' -j "$JOBS" --timeout 600 --output-on-failure

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build: every test"
configure "$ROOT/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMERROW_SANITIZE=address \
  -DMERROW_BUILD_BENCH=OFF
cmake --build "$ROOT/build-asan" -j "$JOBS"
ctest --test-dir "$ROOT/build-asan" -j "$JOBS" --timeout 600 --output-on-failure
