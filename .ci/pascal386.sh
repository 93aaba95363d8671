#!/usr/bin/env bash
# The Pascal unit tests once more with the i386 Free Pascal compiler, whose target
# is the one Delphi links for: calling conventions there are honoured rather than
# ignored as on x86-64. The compiler is unpacked into the build folder (apt-get
# download and dpkg-deb -x), not installed: installing the i386 packages would
# replace the host's binutils, and with them gcc and clang.
set -euo pipefail
cd "$(dirname "$0")/.."

version=$(fpc -iV)
folder=$PWD/build/fpc-i386
compiler=$folder/root/usr/lib/i386-linux-gnu/fpc/$version/ppc386
if [ ! -x "$compiler" ]; then
  packages=("fp-compiler-$version:i386" "fp-units-rtl-$version:i386")
  if ! apt-cache show "${packages[0]}" >/dev/null 2>&1; then
    dpkg --add-architecture i386
    apt-get update -qq
  fi
  rm -rf "$folder"
  mkdir -p "$folder/debs"
  (cd "$folder/debs" && apt-get download -qq "${packages[@]}" 2>/dev/null)
  for deb in "$folder"/debs/*.deb; do dpkg-deb -x "$deb" "$folder/root"; done
fi
units=$(dirname "$compiler")/units/i386-linux/rtl
KAVRO_FPC="$compiler -n -Fu$units" ctest --test-dir build -R '^PascalUnit' --output-on-failure
