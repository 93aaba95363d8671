#!/usr/bin/env bash
# Times reading import libraries and searching them for every name they index (see
# bench/import_table.cpp and docs/benchmark.md): by default Debian's MinGW
# libkernel32.a and libmsvcrt.a, else the archives given.
#
#   bench/import_table.sh [--rounds N] [ARCHIVE ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKAVRO_TESTS=OFF >/dev/null
cmake --build "$build" --target kavro_core >/dev/null
program=$build/import_table
"${CXX:-c++}" -std=c++20 -O2 -I"$root/src" "$root/bench/import_table.cpp" \
  "$build/libkavro_core.a" -o "$program"

arguments=("$@")
have_archive=0
for argument in "$@"; do
  case "$argument" in --*|[0-9]*) ;; *) have_archive=1 ;; esac
done
if [ $have_archive -eq 0 ]; then
  lib=/usr/i686-w64-mingw32/lib
  for file in "$lib/libkernel32.a" "$lib/libmsvcrt.a"; do
    [ -f "$file" ] || { echo "$file not found: install mingw-w64-i686-dev" >&2; exit 1; }
  done
  arguments+=("$lib/libkernel32.a" "$lib/libmsvcrt.a")
fi
"$program" "${arguments[@]}"
