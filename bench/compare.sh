#!/usr/bin/env bash
# Compares two kavro binaries run for run (see bench/compare.py): every module of
# the repository, the fuzz seeds and the benchmark modules must give the same
# output bytes, standard output, standard error, status and files.
#
#   bench/compare.sh OLD NEW [FOLDER OF FUZZ CASES ...]
#
#   BENCH_WORK=dir  folder for the modules and runs (default: a temporary one,
#                   removed afterwards; a given one keeps the generated modules)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -lt 2 ]; then
  echo "usage: bench/compare.sh OLD NEW [FOLDER OF FUZZ CASES ...]" >&2
  exit 2
fi
old=$1
new=$2
shift 2

if [ -z "${BENCH_WORK:-}" ]; then
  BENCH_WORK=$(mktemp -d "${TMPDIR:-/tmp}/kavro-compare.XXXXXX")
  trap 'rm -rf "$BENCH_WORK"' EXIT
fi

python3 "$root/bench/compare.py" --old "$old" --new "$new" --work "$BENCH_WORK" --cases "$@"
