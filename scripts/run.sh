#!/usr/bin/env bash
# Installs what is missing, builds, and runs Tunelift: the window program without arguments,
# the batch front end tunelift-extract with them (an FLV file and its options). Relative paths
# among the arguments are taken from the folder the script is called from. It builds the two
# programs and their plugins alone (the "run" preset: no tests, no benchmark).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/run"

"$root/scripts/install-deps.sh"
if [[ ! -x "$build/ui/tunelift" ]]; then
  echo "Building Tunelift (the first time takes a few minutes)..." >&2
fi
(
  cd "$root"
  cmake --preset run >/dev/null
  cmake --build --preset run >/dev/null
)

if [ $# -eq 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    # Chromium (inside Qt WebEngine) refuses to start its sandbox as root; the download
    # window's browser then runs without it.
    echo "Running as root: the download window's browser runs without its sandbox." >&2
    export QTWEBENGINE_DISABLE_SANDBOX=1
  fi
  exec "$build/ui/tunelift"
fi
exec "$build/cli/tunelift-extract" "$@"
