#!/usr/bin/env bash
# The Debian package as a user gets it: made from a tested build folder (default: the release
# build), checked with lintian (no error, no warning), unpacked into a scratch root, and run from
# there: the batch front end on an H.264 + AAC clip with the MP4 plugin, and on a Nellymoser clip
# with the decoder plugin, both found in the package's own folder; the window program's --version
# and its start on the offscreen platform.
#
#   scripts/test-package.sh [BUILD]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
echo "== package" >&2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
deb=$("$root/scripts/package.sh" --build "$build" --output "$work" --no-lintian)
echo "lintian $(basename "$deb")" >&2
lintian --fail-on error,warning "$deb"

unpacked="$work/root"
dpkg-deb -x "$deb" "$unpacked"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
mkdir -p "$HOME"
failed=0
check() {  # check WHAT COMMAND...: runs the command, says ok or FAILED
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what" >&2
  else
    echo "FAILED: $what" >&2
    failed=1
  fi
}

# The batch front end: H.264 goes to video.mp4 through the plugin in lib/<multiarch>/tunelift.
ffmpeg -v error -nostdin -f lavfi -i testsrc=size=160x120:rate=25:duration=1 -f lavfi \
  -i sine=duration=1 -c:v libx264 -c:a aac "$work/clip.flv"
mkdir "$work/out"
check "tunelift-extract --all-codecs runs from the package" \
  "$unpacked/usr/bin/tunelift-extract" -q --all-codecs --video --timestamps \
  "$work/clip.flv" "$work/out"
frames=$(ffprobe -v error -count_packets -select_streams v -show_entries stream=nb_read_packets \
  -of csv=p=0 "$work/out/video.mp4" 2>/dev/null || true)
check "video.mp4 holds the clip's 25 frames" test "$frames" = 25
check "audio.aac is written" test -s "$work/out/audio.aac"

# Nellymoser is decoded into audio.wav through the decoder plugin in the same folder.
ffmpeg -v error -nostdin -f lavfi -i sine=duration=1:sample_rate=22050 -c:a nellymoser \
  "$work/nellymoser.flv"
check "tunelift-extract --all-codecs decodes Nellymoser from the package" \
  "$unpacked/usr/bin/tunelift-extract" -q --all-codecs "$work/nellymoser.flv" "$work/out"
samples=$(ffprobe -v error -select_streams a -show_entries stream=codec_name,sample_rate \
  -of csv=p=0 "$work/out/audio.wav" 2>/dev/null || true)
check "audio.wav holds 16-bit PCM at 22050 Hz" test "$samples" = "pcm_s16le,22050"

# The window program: its version, and a start that stays up until it is ended.
version=$(QT_QPA_PLATFORM=offscreen "$unpacked/usr/bin/tunelift" --version)
check "tunelift --version" test "$version" = "tunelift $(sed -n 's/^project(Tunelift VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
status=0
QT_QPA_PLATFORM=offscreen timeout 3 "$unpacked/usr/bin/tunelift" "$work/clip.flv" \
  2>"$work/tunelift.err" || status=$?
check "tunelift opens its windows and stays up (ended after 3 s)" test "$status" = 124
check "the manual pages are there" test -s "$unpacked/usr/share/man/man1/tunelift.1.gz" -a \
  -s "$unpacked/usr/share/man/man1/tunelift-extract.1.gz"
exit "$failed"
