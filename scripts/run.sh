#!/usr/bin/env bash
# Installs what is missing, builds, and runs Tunelift: the window program without arguments,
# the batch front end tunelift-extract with them (an FLV file and its options). Relative paths
# among the arguments are taken from the folder the script is called from.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/install-deps.sh"
(
  cd "$root"
  cmake --preset release >/dev/null
  cmake --build --preset release >/dev/null
)

if [ $# -eq 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    # Chromium (inside Qt WebEngine) refuses to start its sandbox as root; the download
    # window's browser then runs without it.
    echo "Running as root: the download window's browser runs without its sandbox." >&2
    export QTWEBENGINE_DISABLE_SANDBOX=1
  fi
  exec "$root/build/release/ui/tunelift"
fi
exec "$root/build/release/cli/tunelift-extract" "$@"
