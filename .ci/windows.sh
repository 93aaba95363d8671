#!/usr/bin/env bash
# Windows builds: cross-compile kavro.exe, the tests and the plug-in DLLs for
# x86-64 and 32-bit x86 with Debian's mingw-w64 compilers (warnings as errors),
# pack each into its zip, then run both test executables under Wine (the 64-bit
# and the 32-bit Wine, side by side) and the kavro.exe from each zip on the
# sample module, with and without the example plug-in DLL.
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive

packages=(cmake ninja-build libgtest-dev g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
          wine64 wine32:i386)
missing=()
for package in "${packages[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  # wine32 is an i386 package; installing it beside wine64 removes nothing.
  dpkg --add-architecture i386
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

jobs=$(nproc)
arches=(x86_64 i686)

for arch in "${arches[@]}"; do
  echo "== cross build for Windows, $arch"
  cmake -S . -B "build-windows-$arch" -G Ninja -DKAVRO_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-w64-$arch.cmake" >/dev/null
  cmake --build "build-windows-$arch" -j "$jobs"
  echo "== zip for Windows, $arch"
  rm -f "build-windows-$arch"/kavro-*.zip
  (cd "build-windows-$arch" && cpack -G ZIP >/dev/null)
  ls "build-windows-$arch"/kavro-*.zip
done

# Wine quiet and on its own: a fresh prefix, no debug output, no crash dialogs,
# no downloads of add-ons, no display.
wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
wine32=$(dirname "$wine64")/wine
export WINEPREFIX
WINEPREFIX=$(mktemp -d)/wine
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
unset DISPLAY WAYLAND_DISPLAY
stop_wine() {
  wineserver=$(dirname "$wine64")/wineserver
  [ -x "$wineserver" ] || wineserver=$(command -v wineserver || true)
  [ -n "$wineserver" ] && "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$(dirname "$WINEPREFIX")"
}
trap stop_wine EXIT
echo "== starting Wine"
timeout 180 "$wine64" wineboot --init >/dev/null 2>&1 || true

# The Windows path of a file here: Wine's drive Z: is the root folder.
windows_path() { local path; path=$(realpath "$1"); echo "Z:${path//\//\\}"; }

# The native build's results, which the Windows ones must equal byte for byte.
native_plugin=build/examples/plugin/libkavro_example_plugin.so
if [ -x build/kavro ] && [ -f "$native_plugin" ]; then
  build/kavro examples/hello.obj build/hello-native.obj 2>/dev/null
  build/kavro examples/hello.obj build/hello-native-upper.obj "/UU$PWD/$native_plugin" 2>/dev/null
fi

for arch in "${arches[@]}"; do
  build=build-windows-$arch
  if [ "$arch" = x86_64 ]; then wine=$wine64; else wine=$wine32; fi

  echo "== tests under Wine, $arch"
  ctest --test-dir "$build" --output-on-failure --timeout 240

  echo "== kavro.exe from the zip under Wine, $arch"
  unpacked=$build/unpacked
  rm -rf "$unpacked"
  mkdir -p "$unpacked"
  (cd "$unpacked" && cmake -E tar xf ../kavro-*.zip)
  folder=$(echo "$unpacked"/kavro-*)
  for file in kavro.exe README.md CHANGELOG.md LICENSE include/kavro/undecorate_name.h \
              examples/plugin/example_plugin.cpp examples/plugin/example_plugin.def; do
    [ -f "$folder/$file" ] || { echo "missing from the zip: $file"; exit 1; }
  done
  plugin=$(windows_path "$build/examples/plugin/kavro_example_plugin.dll")
  "$wine" "$folder/kavro.exe" examples/hello.obj "$build/hello.obj"
  "$wine" "$folder/kavro.exe" examples/hello.obj "$build/hello-upper.obj" "/UU$plugin"
  # A DLL that does not load changes nothing, silently: its names must show.
  if cmp -s "$build/hello.obj" "$build/hello-upper.obj"; then
    echo "the example plug-in DLL changed nothing"; exit 1
  fi
  if [ -f build/hello-native.obj ]; then
    cmp "$build/hello.obj" build/hello-native.obj
    cmp "$build/hello-upper.obj" build/hello-native-upper.obj
    echo "same output as the native build, with and without the plug-in"
  fi
done
