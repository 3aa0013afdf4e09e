#!/usr/bin/env bash
# Checks the Windows package (scripts/package-windows.sh): unzips it into a scratch folder, checks
# what it holds, and runs the program from there under Wine (WINEPREFIX as the caller set it):
# its version, its help (which says what --all-codecs lacks there), an extraction into a folder
# named in CJK characters, and the message of the MP4 writer that it lacks.
#
#   scripts/test-windows-package.sh tunelift-extract-VERSION-windows-x86_64.zip
set -euo pipefail
zip=$(realpath "$1")
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
unzip -q "$zip"
name=$(basename "$zip" .zip)
fail() { echo "test-windows-package: $*" >&2; exit 1; }
for file in tunelift-extract.exe README-Windows.txt LICENSE.txt; do
  [ -f "$name/$file" ] || fail "$file is missing from the package"
done
[ "$(ls "$name" | wc -l)" -eq 3 ] || fail "the package holds more than its three files: $(ls "$name")"
program=$work/$name/tunelift-extract.exe
run() { timeout 120 wine "$program" "$@"; }

version=$(sed -n 's/^project([A-Za-z]* VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ "$(run --version)" = "tunelift-extract $version" ] || fail "--version says: $(run --version)"
run --help | grep -q "^On Windows, --all-codecs writes no video.mp4" || fail "--help does not say what Windows lacks"

# An FLV file with MP3 audio and H.264 video, into a folder named 出力.
ffmpeg -v error -nostdin -f lavfi -i testsrc=size=64x48:rate=10:duration=1 -f lavfi \
  -i sine=duration=1 -c:v libx264 -pix_fmt yuv420p -c:a libmp3lame clip.flv
mkdir 出力
status=0
run -q --video --all-codecs clip.flv 出力 2>err.txt || status=$?
[ "$status" -eq 3 ] || fail "the extraction ended with $status, not 3 (no video.mp4): $(cat err.txt)"
grep -q "the MP4 writer could not be loaded" err.txt || fail "no message of the MP4 writer: $(cat err.txt)"
[ -s 出力/audio.mp3 ] || fail "no audio.mp3"
[ ! -e 出力/video.mp4 ] || fail "a video.mp4 without the MP4 writer"
echo "The Windows package $name runs from a folder of its own" >&2
