#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in the release build and once in
# the debug build with address and undefined-behaviour sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
jobs=$(nproc)
for preset in release asan; do
  echo "== $preset build" >&2
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
