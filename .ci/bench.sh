#!/usr/bin/env bash
# The benchmark once at small sizes, so that it keeps working; never timed. Uses
# the binary of the CI build when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${KAVRO:-}" ] && [ -x build/kavro ]; then
  export KAVRO=$PWD/build/kavro
fi
bench/run.sh --ci
