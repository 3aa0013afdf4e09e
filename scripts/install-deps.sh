#!/usr/bin/env bash
# Installs the Debian 12 packages that Tunelift needs to build, run and test, when missing.
# With the argument "windows", also (and only then) the cross compiler for Windows and Wine that
# the Windows build and its tests need: about 1 GiB that the Linux builds and the programs do not
# use, so it is installed by the stage that needs it (scripts/test-windows.sh).
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config clang-format nlohmann-json3-dev
  # the engine's tests and the fuzz target
  libgtest-dev clang libclang-rt-14-dev
  # the MP4 muxer of the H.264 video (stream copy through libavformat)
  libavformat-dev libavcodec-dev libavutil-dev
  # the window program (fontconfig: its configuration is read ahead of Qt at start-up)
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-webengine-dev libgl-dev libfontconfig-dev
  # fonts of the windows (Tahoma, MS Sans Serif; DejaVu Sans stands in for Verdana)
  fonts-wine fonts-dejavu-core
  # test oracle, screenshots and the benchmark; a window manager for the window placement test;
  # the X DAMAGE extension for the start-up figure
  ffmpeg xvfb xauth hyperfine time openbox libxcb-damage0-dev
  # the FLAC tools: `flac -t` checks the audio.flac of the tests
  flac
  # the recipe for several machines (scripts/parallel-archive.sh) and its test
  parallel
  # the muxer that the timing notes name (its recipe is tested)
  mkvtoolnix
  # the Debian package (scripts/package.sh): dpkg-shlibdeps, the ELF detection of CPack, lintian;
  # Qt's own translations, which the package recommends and a test reads
  dpkg-dev file lintian qt6-translations-l10n
  # the accessibility test: a D-Bus session with the AT-SPI bus; the first-run benchmark: xwininfo
  dbus-daemon at-spi2-core x11-utils
)
if [ "${1:-}" = windows ]; then
  # The Windows build (cmake --preset windows): MinGW-w64 with POSIX threads; its programs and
  # tests run under Wine; its package is a zip (scripts/package-windows.sh).
  packages+=(g++-mingw-w64-x86-64-posix wine wine64 zip unzip)
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}" >&2
"${sudo[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
