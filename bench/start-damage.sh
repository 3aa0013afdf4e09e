#!/usr/bin/env bash
# Damage at the start of a file: the figure of 100 random damages of the first 2 KB of an
# ffmpeg-made H.263 + MP3 clip, frames counted with ffprobe in ffmpeg's own copy and in
# tunelift-extract's outputs. The generator is the test StartDamage (tests/cli/StartDamageTest.cpp),
# whose fixed seed gives the same 100 files everywhere; the test run alone takes its first 8.
# See bench/README.md, "Damage at the start". Options (environment):
#   TUNELIFT_BENCH_BUILD  build folder to use (default: the release preset's, build/release)
#   CASES_COUNT           how many of the damages to run (default 100)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="${TUNELIFT_BENCH_BUILD:-$root/build/release}"
for tool in ffmpeg ffprobe; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is needed" >&2; exit 1; }
done
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  (cd "$root" && cmake --preset release)
fi
cmake --build "$build" --target cli_test tunelift-extract
TUNELIFT_START_DAMAGES="${CASES_COUNT:-100}" "$build/tests/cli/cli_test" \
  --gtest_filter='StartDamage.*' --gtest_brief=1
