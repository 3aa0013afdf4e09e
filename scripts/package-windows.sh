#!/usr/bin/env bash
# Makes the Windows package, tunelift-extract-VERSION-windows-x86_64.zip: tunelift-extract.exe,
# README-Windows.txt (the README's section on Windows) and LICENSE.txt. The program links the C
# and C++ runtimes and the thread library statically (cmake/mingw-w64-x86_64.cmake), so no
# runtime DLL goes with it; the script checks that it needs none beyond Windows' own.
#
#   scripts/package-windows.sh [--build FOLDER] [--output FOLDER]
#
# --build: a windows preset build with tunelift-extract.exe built (default: build/windows, built
# here when the program is missing). The zip goes to --output (default: build/). Prints its path.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/windows"
output="$root/build"
while [[ $# -gt 0 ]]; do
  case $1 in
    --build) build=$(realpath "$2"); shift 2 ;;
    --output) mkdir -p "$2"; output=$(realpath "$2"); shift 2 ;;
    *) echo "usage: $0 [--build FOLDER] [--output FOLDER]" >&2; exit 2 ;;
  esac
done
cd "$root"
program="$build/cli/tunelift-extract.exe"
if [ ! -f "$program" ]; then
  cmake --preset windows
  cmake --build --preset windows --target tunelift-extract
fi

# The DLLs it imports must all be Windows' own: a MinGW runtime DLL (libstdc++-6, libgcc_s_seh-1,
# libwinpthread-1) would have to go into the zip.
imports=$(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')
for dll in $imports; do
  case $dll in
    libstdc++*|libgcc*|libwinpthread*)
      echo "$program needs $dll: link the runtimes statically (see cmake/mingw-w64-x86_64.cmake)" >&2
      exit 1 ;;
  esac
done

version=$(sed -n 's/^project([A-Za-z]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "no version in CMakeLists.txt" >&2; exit 1; }
name="tunelift-extract-$version-windows-x86_64"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$name"
cp "$program" "$stage/$name/"
x86_64-w64-mingw32-strip "$stage/$name/tunelift-extract.exe"
# The README's Windows section, from its heading to the next one of its level; CR LF line ends
# for Notepad.
awk '/^### On Windows$/ {on = 1} on && /^##/ && !/^### On Windows$/ {exit} on' README.md |
  sed 's/$/\r/' >"$stage/$name/README-Windows.txt"
[ -s "$stage/$name/README-Windows.txt" ] || { echo "no Windows section in README.md" >&2; exit 1; }
sed 's/$/\r/' LICENSE >"$stage/$name/LICENSE.txt"
rm -f "$output/$name.zip"
(cd "$stage" && zip -q -X -r "$output/$name.zip" "$name")
echo "$output/$name.zip"
