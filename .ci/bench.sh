#!/usr/bin/env bash
# The benchmark once at small sizes, so that it keeps working; never timed.
set -euo pipefail
cd "$(dirname "$0")/.."
bench/run.sh --ci
