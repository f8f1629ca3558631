#!/usr/bin/env bash
# Builds the libraries and unit tests with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs the unit tests (SANITIZE_BUILD_ONLY=1:
# builds only).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ASAN_BUILD_DIR:-$root/build-asan}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVOX_SANITIZE=address,undefined -DTAVOX_BUILD_APP=OFF -DTAVOX_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -- -j"$(nproc)"
[ "${SANITIZE_BUILD_ONLY:-0}" = 1 ] && exit 0
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$build" -L unit --output-on-failure -j"$(nproc)"
