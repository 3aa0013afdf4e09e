#!/usr/bin/env bash
# The first run of a new user: the time from a fresh clone of the repository to the first window
# of `scripts/run.sh` on the screen. See bench/README.md.
#
#   bench/first-run.sh [COMMIT]
#
# Clones the repository (COMMIT, default HEAD) into a scratch folder, starts an X server of its
# own (Xvfb, no window manager) and runs `scripts/run.sh` of the clone on it, without a compiler
# cache, until the start window ("Tunelift") is mapped. Prints the seconds from the start of the
# clone to that moment. Environment: CMAKE_BUILD_PARALLEL_LEVEL (compile jobs; the build tool's
# default when unset), KEEP (1: keep the clone).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
commit="${1:-HEAD}"
for tool in Xvfb xwininfo git; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is needed" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb=""
run=""
cleanup() {
  [[ -n "$run" ]] && kill -- "-$run" 2>/dev/null || true
  [[ -n "$xvfb" ]] && kill "$xvfb" 2>/dev/null || true
  if [[ "${KEEP:-0}" == 1 ]]; then
    echo "clone kept in $work/clone" >&2
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do
  [[ -s "$work/display" ]] && break
  sleep 0.05
done
export DISPLAY=":$(head -1 "$work/display")"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# A new user has no compiler cache.
unset CMAKE_CXX_COMPILER_LAUNCHER CMAKE_C_COMPILER_LAUNCHER
export CCACHE_DISABLE=1

start=$(date +%s.%N)
git clone --quiet --no-local "$root" "$work/clone"
git -C "$work/clone" checkout --quiet "$(git -C "$root" rev-parse "$commit")"
# A session of its own, so that the program and everything the script started end together.
setsid "$work/clone/scripts/run.sh" >"$work/run.log" 2>&1 &
run=$!
while ! xwininfo -name Tunelift 2>/dev/null | grep -q 'Map State: IsViewable'; do
  if ! kill -0 "$run" 2>/dev/null; then
    echo "bench: scripts/run.sh ended before a window was shown:" >&2
    tail -20 "$work/run.log" >&2
    exit 1
  fi
  sleep 0.2
done
end=$(date +%s.%N)
python3 -c "import sys; print(f'first-run-seconds {float(sys.argv[2]) - float(sys.argv[1]):.1f}')" \
  "$start" "$end"
