#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs each of them.
#   scripts/fuzz.sh [SECONDS] [TARGET...]    default: 5 seconds each, every target
# Corpora grow in build-fuzz/fuzz/corpus/<target>; crashes, leaks, timeouts and
# out-of-memory inputs land in build-fuzz/fuzz/findings/<target>-*.
# FUZZ_SKIP_BUILD=1 runs what is built (for running two targets side by side);
# FUZZ_BUILD_ONLY=1 builds and runs nothing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${1:-5}"
shift || true

if [ "${FUZZ_SKIP_BUILD:-0}" != 1 ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTAVOX_FUZZ=ON -DTAVOX_SANITIZE=address,undefined \
    -DTAVOX_BUILD_APP=OFF -DTAVOX_BUILD_TESTS=OFF -DTAVOX_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" -- -j"$(nproc)" >/dev/null
fi
[ "${FUZZ_BUILD_ONLY:-0}" = 1 ] && exit 0

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  # The executables only: the logs of earlier runs are named fuzz_*.log too.
  mapfile -t targets < <(cd "$build/fuzz" && find . -maxdepth 1 -type f -executable -name 'fuzz_*' ! -name fuzz_seeds -printf '%f\n' | sort)
fi
mkdir -p "$build/fuzz/findings"
status=0
for t in "${targets[@]}"; do
  corpus="$build/fuzz/corpus/$t"
  mkdir -p "$corpus"
  # Inputs up to 256 KiB; 64 KiB for the EMZ target (inputs are inflated to the
  # disk) and 4 KiB for the tree, which lists every input twice (one byte order
  # each): small inputs keep it at thousands of runs a second, and the limits
  # tests list the large hostile files. 4 KiB for PNG pictures too: a valid
  # 4 KiB file can hold a 1-bit picture of over 100 MiB of RGBA, which the
  # reader must then allocate.
  # An allocation of 256 MiB, a thousand times the largest input, is a
  # finding, and so is an input that takes 5 seconds.
  max_len=262144
  [ "$t" = fuzz_emz ] && max_len=65536
  [ "$t" = fuzz_tree ] && max_len=4096
  [ "$t" = fuzz_png ] && max_len=4096
  options=(-max_total_time="$seconds" -timeout=5 -malloc_limit_mb=256 -rss_limit_mb=2048 -max_len=$max_len
           -artifact_prefix="$build/fuzz/findings/$t-" -print_final_stats=1)
  dict="$root/fuzz/dict/$t.dict"
  [ -f "$dict" ] && options+=(-dict="$dict")
  echo "== $t (${seconds}s)"
  if ! "$build/fuzz/$t" "${options[@]}" "$corpus" "$build/fuzz/seeds/$t" 2>"$build/fuzz/$t.log"; then
    status=1
    echo "FAILED: $t (see $build/fuzz/$t.log)"
    tail -40 "$build/fuzz/$t.log"
  else
    grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$build/fuzz/$t.log" | tail -2 || true
  fi
done
exit $status
