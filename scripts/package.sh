#!/usr/bin/env bash
# Builds the Debian package, tunelift_VERSION_amd64.deb, with CPack's DEB generator.
#
#   scripts/package.sh [--build FOLDER] [--output FOLDER] [--no-lintian]
#
# Without --build, from a clean build of the two programs and their plugins (the "run" preset,
# configured afresh in build/package); with --build, from that build folder as it is (CI passes
# the release build it has tested). The package goes to --output (default: build/) and is checked
# with lintian (errors and warnings fail) when lintian is installed, unless --no-lintian. The
# maintainer is DEBFULLNAME <DEBEMAIL>, else the repository's git user, else the author of its
# last commit. Prints the package's path.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=""
output="$root/build"
lintian=yes
while [[ $# -gt 0 ]]; do
  case $1 in
    --build) build=$(realpath "$2"); shift 2 ;;
    --output) mkdir -p "$2"; output=$(realpath "$2"); shift 2 ;;
    --no-lintian) lintian=no; shift ;;
    *) echo "usage: $0 [--build FOLDER] [--output FOLDER] [--no-lintian]" >&2; exit 2 ;;
  esac
done

# The maintainer: DEBFULLNAME <DEBEMAIL>, else git's user, else the author of the last commit.
name=${DEBFULLNAME:-$(git -C "$root" config user.name || git -C "$root" log -1 --format=%an || true)}
email=${DEBEMAIL:-$(git -C "$root" config user.email || git -C "$root" log -1 --format=%ae || true)}
if [[ -z $name || -z $email ]]; then
  echo "package: set DEBFULLNAME and DEBEMAIL for the package's maintainer" >&2
  exit 2
fi
# The package's dates are those of the last commit, so that the same sources give the same
# package.
SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)
export SOURCE_DATE_EPOCH

cd "$root"
if [[ -z $build ]]; then
  build="$root/build/package"
  rm -rf "$build"
  cmake --preset run -B "$build" >/dev/null
  cmake --build "$build" >&2
fi
# The maintainer and the dates go into the package's own files alone: no program is built again.
cmake "$build" -DTUNELIFT_PACKAGE_MAINTAINER="$name <$email>" >/dev/null
cmake --build "$build" --target tunelift tunelift-extract tunelift_icons tunelift_package_files >&2

mkdir -p "$output"
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
(cd "$build" && cpack -G DEB -B "$staging" >&2)
deb=$(find "$staging" -maxdepth 1 -name 'tunelift_*_amd64.deb' -print -quit)
[[ -n $deb ]] || { echo "package: CPack made no package" >&2; exit 1; }
mv "$deb" "$output/"
deb="$output/$(basename "$deb")"

if [[ $lintian == yes ]] && command -v lintian >/dev/null; then
  lintian --fail-on error,warning "$deb" >&2
fi
echo "$deb"
