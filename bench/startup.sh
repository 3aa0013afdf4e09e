#!/usr/bin/env bash
# The start-up figure: the time from starting a program to its first window drawn on the screen,
# for the window program (tunelift, its start window) and for a minimal Qt Widgets program (one
# empty window of the same size), on an X server of its own (Xvfb) without a window manager.
# See bench/README.md. Options (environment):
#   TUNELIFT_BENCH_UI_BUILD  build folder with the window (default: the release preset's)
#   RUNS                     runs of each program, taken in turns (default 21)
#   BASELINE                 another build of tunelift to measure alongside (a path), such as one
#                            from before a change
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="${TUNELIFT_BENCH_UI_BUILD:-$root/build/release}"
runs="${RUNS:-21}"
baseline="${BASELINE:-}"

for tool in Xvfb python3; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is needed" >&2; exit 1; }
done
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  (cd "$root" && cmake --preset release)
fi
cmake --build "$build" --target tunelift tunelift_browser tunelift-first-window \
  tunelift-minimal-window >&2

# An X server of its own; -displayfd tells the display number it took.
displayfd=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$displayfd" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$displayfd" "${XDG_RUNTIME_DIR:-}"' EXIT
for _ in $(seq 100); do
  [[ -s "$displayfd" ]] && break
  sleep 0.05
done
export DISPLAY=":$(head -1 "$displayfd")"
unset QT_QPA_PLATFORM QT_SCALE_FACTOR
XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_RUNTIME_DIR

probe="$build/bench/tunelift-first-window"
minimal="$build/bench/tunelift-minimal-window"
program="$build/ui/tunelift"
# One run of each first, so that both start from the page cache.
"$probe" "$minimal" >/dev/null
"$probe" "$program" >/dev/null

[[ -n "$baseline" ]] && "$probe" "$baseline" >/dev/null

results=$(mktemp)
for _ in $(seq "$runs"); do
  echo "minimal $("$probe" "$minimal" | awk '{print $2}')" >>"$results"
  echo "tunelift $("$probe" "$program" | awk '{print $2}')" >>"$results"
  if [[ -n "$baseline" ]]; then
    echo "baseline $("$probe" "$baseline" | awk '{print $2}')" >>"$results"
  fi
done

python3 - "$results" "$runs" <<'PY'
import statistics, sys
times = {}
for line in open(sys.argv[1]):
    name, seconds = line.split()
    times.setdefault(name, []).append(float(seconds))
minimal = statistics.median(times["minimal"])
program = statistics.median(times["tunelift"])
print(f"| program | median to the first window (s) | runs | x minimal |")
print(f"|---|---:|---:|---:|")
print(f"| minimal Qt Widgets window | {minimal:.3f} | {len(times['minimal'])} | |")
print(f"| tunelift, start window | {program:.3f} | {len(times['tunelift'])} | {program / minimal:.2f} |")
if "baseline" in times:
    baseline = statistics.median(times["baseline"])
    print(f"| baseline tunelift, start window | {baseline:.3f} | {len(times['baseline'])} | {baseline / minimal:.2f} |")
PY
rm -f "$results"
