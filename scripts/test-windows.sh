#!/usr/bin/env bash
# The Windows build and its tests: installs MinGW-w64 and Wine when missing, builds the windows
# preset (core, codecs, writers, engine and the platform layer, with their tests) and runs the tests
# under Wine. Wine gets a prefix of its own in a scratch folder and one wineserver for the whole
# stage, started fresh and stopped at the end; CTest gives every test a time limit (the preset's).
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
  rm -rf "$scratch"
}
trap stop_wine EXIT

# One wineserver serves every program of the stage. A throwaway first start makes the prefix (the
# slow part of Wine's start) and starts Wine's own background programs, which live as long as the
# server: their output, and the server's, goes nowhere, or they would hold open the pipes of the
# commands that started them (CTest's, GoogleTest's discovery).
start=$SECONDS
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
timeout 300 wine wineboot --init </dev/null >/dev/null 2>&1
echo "Wine prefix made in $((SECONDS - start)) s" >&2

cmake --preset windows
cmake --build --preset windows -j "$jobs"
ctest --preset windows -j "$jobs"
