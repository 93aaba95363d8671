#!/usr/bin/env bash
# Builds the libFuzzer target with clang and runs it for a bounded time, on OMF
# modules and COFF objects alike (seeds of both, a mutator for each); fails on
# any finding (crash, leak, timeout, sanitizer report, broken property). The kept
# regression inputs run first. See docs/fuzzing.md for long runs.
#
#   FUZZ_SECONDS  how long to fuzz (default 120)
#   FUZZ_JOBS     parallel fuzzing processes (default 1)
#   FUZZ_CORPUS   corpus folder to use and grow (default: a fresh one in the build folder)
#   FUZZ_BUILD    build folder (default build-fuzz)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-120}
jobs=${FUZZ_JOBS:-1}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKAVRO_FUZZ=ON -DKAVRO_TESTS=OFF >/dev/null
cmake --build "$build" --target kavro_fuzz
fuzzer=$build/fuzz/kavro_fuzz

seeds=$build/fuzz-seeds
rm -rf "$seeds"
python3 "$root/fuzz/make_seeds.py" "$seeds"
corpus=${FUZZ_CORPUS:-$build/fuzz-corpus}
if [ -z "${FUZZ_CORPUS:-}" ]; then rm -rf "$corpus"; fi
findings=$build/fuzz-findings
mkdir -p "$corpus" "$findings"

# One dictionary for every input format.
dictionary=$build/fuzz.dict
cat "$root/fuzz/omf.dict" "$root/fuzz/coff.dict" "$root/fuzz/archive.dict" >"$dictionary"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

shopt -s nullglob
kept=("$root"/tests/regressions/*.fuzz)
if [ ${#kept[@]} -gt 0 ]; then
  echo "== kept regression inputs (${#kept[@]})"
  "$fuzzer" "${kept[@]}"
fi

echo "== fuzzing for ${seconds}s with $jobs process(es)"
options=(-max_len=65536 -timeout=5 -rss_limit_mb=2048 -max_total_time="$seconds"
         -dict="$dictionary" -artifact_prefix="$findings/" -print_final_stats=1)
if [ "$jobs" -gt 1 ]; then
  options+=(-fork="$jobs")
fi
"$fuzzer" "${options[@]}" "$corpus" "$seeds"
echo "== no findings"
