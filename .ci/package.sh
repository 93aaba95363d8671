#!/usr/bin/env bash
# Release checks: the manual page renders without warnings; the Debian package
# builds, passes lintian with no error or warning, and, unpacked into a
# throw-away root, converts the sample module as the build does, also with the
# example plug-in compiled from its installed source and header. Uses the CI
# build in build/ (configured here when it is missing).
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive

# dpkg-shlibdeps (dpkg-dev) and file compute the package's dependencies.
packages=(cmake g++ dpkg-dev file lintian man-db groff-base)
missing=()
for package in "${packages[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

echo "== manual page"
# groff's and man's warnings go to standard error; any of them fails the check.
warnings=$( { groff -man -ww -z docs/kavro.1; MANWIDTH=80 man --warnings -l docs/kavro.1 >/dev/null; } 2>&1)
if [ -n "$warnings" ]; then
  echo "$warnings"
  exit 1
fi

echo "== Debian package"
[ -f build/CMakeCache.txt ] || cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc)" --target kavro kavro_example_plugin
rm -f build/kavro_*.deb
(cd build && cpack -G DEB >/dev/null)
deb=$(echo build/kavro_*.deb)
ls "$deb"
version=$(dpkg-deb -f "$deb" Version)
dpkg-deb -f "$deb" Depends | grep -q libc6
# The manual page and the changelog name the version the package carries.
grep -q "^\.TH KAVRO 1 .* \"KAVRO $version\"" docs/kavro.1
grep -q "^## \[$version\]" CHANGELOG.md

echo "== lintian"
status=0
report=$(lintian --fail-on error,warning "$deb" 2>&1) || status=$?
# Its own note on running as root, which CI does, is left out.
grep -v "running with root privileges" <<<"$report" || true
[ "$status" -eq 0 ]

echo "== installed package"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
for file in usr/bin/kavro usr/include/kavro/undecorate_name.h usr/share/man/man1/kavro.1.gz \
            usr/share/doc/kavro/copyright usr/share/doc/kavro/changelog.gz \
            usr/share/doc/kavro/README.md usr/share/doc/kavro/CHANGELOG.md; do
  [ -f "$root/$file" ] || { echo "missing from the package: $file"; exit 1; }
done
warnings=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/kavro.1.gz" 2>&1 >/dev/null)
[ -z "$warnings" ] || { echo "$warnings"; exit 1; }

"$root/usr/bin/kavro" examples/hello.obj "$root/hello.obj"
build/kavro examples/hello.obj "$root/hello-build.obj" 2>/dev/null
cmp "$root/hello.obj" "$root/hello-build.obj"

# The example plug-in as a user builds it from what the package installs.
g++ -shared -fPIC -O2 -fvisibility=hidden -I"$root/usr/include" -o "$root/upper.so" \
  "$root/usr/share/doc/kavro/examples/plugin/example_plugin.cpp"
"$root/usr/bin/kavro" examples/hello.obj "$root/hello-upper.obj" "/UU$root/upper.so" 2>/dev/null
build/kavro examples/hello.obj "$root/hello-upper-build.obj" \
  "/UU$PWD/build/examples/plugin/libkavro_example_plugin.so" 2>/dev/null
cmp "$root/hello-upper.obj" "$root/hello-upper-build.obj"
if cmp -s "$root/hello.obj" "$root/hello-upper.obj"; then
  echo "the example plug-in changed nothing"; exit 1
fi
echo "the installed kavro converts as the build does, with and without the plug-in"
