#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test:
#  - the release build of what ships (the window program and the batch front end), with the
#    memory rule measured on the programs themselves; the Debian package made from it, installed
#    into a scratch folder and run from there;
#  - every test, in the debug build with address and undefined-behaviour sanitizers;
#  - the tests of threads side by side (archive mode, the muxer's thread) under the thread
#    sanitizer, and a short fuzz run;
#  - the Windows build of the batch front end (MinGW-w64): its tests under Wine, the comparison of
#    tunelift-extract.exe under Wine with the Linux program, the Windows package.
# The release build's own test run (ctest --preset release) holds the same tests as the
# sanitizer build; it is left to developers, so that a run stays well under 20 minutes on two
# processors.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
jobs=$(nproc)

echo "== release build ($SECONDS s so far)" >&2
cmake --preset release
cmake --build --preset ship -j "$jobs"
ctest --preset memory -j "$jobs"
scripts/test-package.sh build/release

echo "== asan build ($SECONDS s so far)" >&2
cmake --preset asan
cmake --build --preset asan -j "$jobs"
# Many tests wait on other programs (ffmpeg, the batch front end, kills): one more than the
# processors keeps both busy.
ctest --preset asan -j "$((jobs + 1))"

# Runs side by side in threads of one process, under the thread sanitizer (engine and batch
# front end only: Qt is not built for it).
echo "== tsan build ($SECONDS s so far)" >&2
cmake --preset tsan
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"

# A short fuzz run of the whole extraction, then of the AMF0 reader, then of the parsers and
# writers of FLV as it is written today (see fuzz/README.md). New inputs go to scratch folders,
# the corpora stay as committed; a crash is kept in build/fuzz/artifacts/.
echo "== fuzz smoke run ($SECONDS s so far)" >&2
cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs" --target flv_fuzzer amf0_fuzzer codecs_fuzzer
fuzz_work=$(mktemp -d)
mkdir -p build/fuzz/artifacts
build/fuzz/fuzz/flv_fuzzer -max_total_time=30 -print_final_stats=1 \
  -artifact_prefix=build/fuzz/artifacts/ "$fuzz_work" fuzz/corpus
rm -rf "$fuzz_work"
amf0_work=$(mktemp -d)
build/fuzz/fuzz/amf0_fuzzer -max_total_time=10 -max_len=16384 -print_final_stats=1 \
  -artifact_prefix=build/fuzz/artifacts/ "$amf0_work" fuzz/amf0_corpus
rm -rf "$amf0_work"
codecs_work=$(mktemp -d)
build/fuzz/fuzz/codecs_fuzzer -max_total_time=10 -print_final_stats=1 \
  -artifact_prefix=build/fuzz/artifacts/ "$codecs_work" fuzz/codecs_corpus
rm -rf "$codecs_work"
# The batch front end for Windows: its tests and the comparison table under Wine, the package
# (see scripts/test-windows.sh).
echo "== windows build ($SECONDS s so far)" >&2
scripts/test-windows.sh
echo "== all passed in $SECONDS s" >&2
