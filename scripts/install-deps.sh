#!/usr/bin/env bash
# Installs the Debian 12 packages that Tunelift needs to build, run and test, when missing.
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
