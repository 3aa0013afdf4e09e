#!/usr/bin/env bash
# The Windows build and its tests: installs MinGW-w64 and Wine when missing, builds the windows
# preset (tunelift-extract.exe and the layers below it, with their in-process tests) and runs the
# tests under Wine; then runs the Linux build's comparison table (compare_test) against the .exe
# under Wine, and makes the Windows package and runs the program from it. Wine gets a prefix of
# its own in a scratch folder; each of the three stages gets a wineserver of its own, started
# fresh (one throwaway start first) and stopped at its end; every test has a time limit.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh windows
jobs=$(nproc)

scratch=$(mktemp -d)
export WINEPREFIX=$scratch/wine
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono, no Gecko to install
stop_wine() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
}
trap 'stop_wine; rm -rf "$scratch"' EXIT

# A wineserver for one stage. A throwaway first start makes the prefix the first time (the slow
# part of Wine's start) and starts Wine's own background programs, which live as long as the
# server: their output, and the server's, goes nowhere, or they would hold open the pipes of the
# commands that started them (CTest's, GoogleTest's discovery).
fresh_wine() {
  stop_wine
  local start=$SECONDS
  mkdir -p "$WINEPREFIX"
  wineserver -p </dev/null >/dev/null 2>&1
  timeout 300 wine wineboot --init </dev/null >/dev/null 2>&1
  echo "Wine started for $1 in $((SECONDS - start)) s" >&2
}

# 1. The in-process tests of the Windows build.
cmake --preset windows
cmake --build --preset windows -j "$jobs"
fresh_wine "the in-process tests"
ctest --preset windows -j "$jobs"

# 2. The comparison table: the Linux build's tunelift-extract and the Windows one under Wine on
# the same inputs, byte for byte. The other end-to-end tests of the Linux build drive the program
# with POSIX mechanics (LD_PRELOAD, signals, FIFOs, terminals) and stay with the Linux stages.
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target compare_test tunelift-extract
fresh_wine "the comparison table"
TUNELIFT_EXTRACT_UNDER_TEST=$PWD/build/windows/cli/tunelift-extract.exe \
  TUNELIFT_EXTRACT_RUNNER="timeout 300 wine" \
  timeout 1200 build/release/tests/compare/compare_test --gtest_brief=1

# 3. The Windows package, unzipped into a scratch folder and run from there.
zip=$(scripts/package-windows.sh --build build/windows --output "$scratch/package")
fresh_wine "the package"
scripts/test-windows-package.sh "$zip"
