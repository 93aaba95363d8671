#!/usr/bin/env bash
# Windows builds: cross-compile kavro.exe, the tests and the plug-in DLLs for
# x86-64 and 32-bit x86 with Debian's mingw-w64 compilers (warnings as errors),
# then run the x86-64 test executable and kavro.exe under Wine. Debian's wine64
# runs no 32-bit Windows programs, so the 32-bit build is only built, unless the
# 32-bit Wine loader (package wine32:i386) happens to be installed as well.
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive

packages=(cmake ninja-build libgtest-dev g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64)
missing=()
for package in "${packages[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

jobs=$(nproc)

for arch in x86_64 i686; do
  echo "== cross build for Windows, $arch"
  cmake -S . -B "build-windows-$arch" -G Ninja -DKAVRO_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-w64-$arch.cmake" >/dev/null
  cmake --build "build-windows-$arch" -j "$jobs"
done

# Wine quiet and on its own: a fresh prefix, no debug output, no crash dialogs,
# no downloads of add-ons, no display.
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
export WINEPREFIX
WINEPREFIX=$(mktemp -d)/wine
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
unset DISPLAY WAYLAND_DISPLAY
stop_wine() {
  wineserver=$(dirname "$wine")/wineserver
  [ -x "$wineserver" ] || wineserver=$(command -v wineserver || true)
  [ -n "$wineserver" ] && "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$(dirname "$WINEPREFIX")"
}
trap stop_wine EXIT
echo "== starting Wine"
timeout 180 "$wine" wineboot --init >/dev/null 2>&1 || true

echo "== tests under Wine, x86_64"
ctest --test-dir build-windows-x86_64 --output-on-failure --timeout 240

wine32=$(dirname "$wine")/wine
if [ -x "$wine32" ] && [ -e /usr/lib/i386-linux-gnu/wine ]; then
  echo "== tests under Wine, i686"
  # Judged by GoogleTest's summary, as a crash under Wine may still exit with 0.
  (cd build-windows-i686 && timeout 240 "$wine32" tests/kavro_tests.exe --gtest_brief=1) \
    | tee build-windows-i686/tests.log
  grep -q '^\[  PASSED  \]' build-windows-i686/tests.log
  if grep -q '^\[  FAILED  \]' build-windows-i686/tests.log; then exit 1; fi
fi

echo "== kavro.exe under Wine on the sample module"
sample=build-windows-x86_64/hello.obj
"$wine" build-windows-x86_64/kavro.exe examples/hello.obj "$sample"
if [ -x build/kavro ]; then
  # The same conversion, byte for byte, as the native build's.
  build/kavro examples/hello.obj build-windows-x86_64/hello-native.obj 2>/dev/null
  cmp "$sample" build-windows-x86_64/hello-native.obj
  echo "same output as the native build"
fi
