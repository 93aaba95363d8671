#!/usr/bin/env bash
# Benchmark: kavro against cp on generated modules (see docs/benchmark.md).
#
#   bench/run.sh              full run: 1 KiB, 1 to 32 MiB code, names, 32 MiB iterated,
#                             32 MiB of code as a COFF object and as OMF
#   bench/run.sh --ci         small sizes, one run each: keeps the benchmark working
#   bench/run.sh --coff       only the COFF object and the same code as OMF
#   bench/run.sh --profile    perf stat and callgrind on the 32 MiB code module
#   bench/run.sh --floor      bare copy programs against cp: what the I/O allows here
#   any other arguments go to bench/bench.py (--pairs 0.3, --imports-per-record 4)
#
#   KAVRO=path      binary to time (default: a Release build in build-bench/)
#   BENCH_WORK=dir  folder for modules and outputs (default: a temporary one,
#                   removed afterwards; a given one keeps the generated modules)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ -z "${KAVRO:-}" ]; then
  build=$root/build-bench
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKAVRO_TESTS=OFF >/dev/null
  cmake --build "$build" --target kavro >/dev/null
  KAVRO=$build/kavro
fi

if [ -z "${BENCH_WORK:-}" ]; then
  BENCH_WORK=$(mktemp -d "${TMPDIR:-/tmp}/kavro-bench.XXXXXX")
  trap 'rm -rf "$BENCH_WORK"' EXIT
fi

python3 "$root/bench/bench.py" --kavro "$KAVRO" --work "$BENCH_WORK" "$@"
