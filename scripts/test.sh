#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in the release build and once in
# the debug build with address and undefined-behaviour sanitizers; the Debian package made from
# the release build, installed into a scratch folder and run from there; then the concurrency
# test under the thread sanitizer and a short fuzz run.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
jobs=$(nproc)
for preset in release asan; do
  echo "== $preset build" >&2
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
  if [[ $preset == release ]]; then
    scripts/test-package.sh build/release
  fi
done

# Runs side by side in threads of one process, under the thread sanitizer (engine and batch
# front end only: Qt is not built for it).
echo "== tsan build" >&2
cmake --preset tsan
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"

# A short fuzz run of the whole extraction, then of the AMF0 reader (see fuzz/README.md). New
# inputs go to scratch folders, the corpora stay as committed; a crash is kept in
# build/fuzz/artifacts/.
echo "== fuzz smoke run" >&2
cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs" --target flv_fuzzer amf0_fuzzer
fuzz_work=$(mktemp -d)
mkdir -p build/fuzz/artifacts
build/fuzz/fuzz/flv_fuzzer -max_total_time=60 -print_final_stats=1 \
  -artifact_prefix=build/fuzz/artifacts/ "$fuzz_work" fuzz/corpus
rm -rf "$fuzz_work"
amf0_work=$(mktemp -d)
build/fuzz/fuzz/amf0_fuzzer -max_total_time=20 -max_len=16384 -print_final_stats=1 \
  -artifact_prefix=build/fuzz/artifacts/ "$amf0_work" fuzz/amf0_corpus
rm -rf "$amf0_work"
