#!/usr/bin/env bash
# Installs what is missing, builds, and runs Tunelift: the window program without arguments,
# the batch front end tunelift-extract with them (an FLV file and its options).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null

if [ $# -eq 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    # Chromium (inside Qt WebEngine) refuses to start its sandbox as root; the download
    # window's browser then runs without it.
    echo "Running as root: the download window's browser runs without its sandbox." >&2
    export QTWEBENGINE_DISABLE_SANDBOX=1
  fi
  exec build/release/ui/tunelift
fi
exec build/release/cli/tunelift-extract "$@"
