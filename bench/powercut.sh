#!/usr/bin/env bash
# The long power-cut loop of archive mode (the test suite runs three cuts; this runs many).
#
#   sudo bench/powercut.sh [ITERATIONS]        (default 50; root is needed to mount the image)
#
# Each iteration makes an ext4 file system in an image file, mounts it through a loop device
# (journal committed every second), runs `tunelift-extract -o` on a generated archive into it,
# and at a random moment of the run shuts the file system down without flushing its journal:
# from then on no write reaches the image, as when the power goes. The image is mounted again
# (the journal is replayed) and checked: every output under its final name equals the output of a
# clean run, and every manifest lists outputs that are there and whole. Then the same command runs
# again and must give the clean run's tree, without temporaries.
# Environment: TUNELIFT_EXTRACT (default: build/release/cli/tunelift-extract).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
extract="${TUNELIFT_EXTRACT:-$root/build/release/cli/tunelift-extract}"
iterations="${1:-50}"
[[ $(id -u) -eq 0 ]] || { echo "powercut: needs root (it mounts a file system image)" >&2; exit 1; }
[[ -x "$extract" ]] || { echo "powercut: $extract is not built" >&2; exit 1; }

work=$(mktemp -d)
mnt="$work/mnt"
mkdir -p "$mnt"
cleanup() {
  umount "$mnt" 2>/dev/null || umount -l "$mnt" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# An archive of 60 files from 20 KB to 1 MB, cut from one ffmpeg file (a cut tag at the end of
# each is part of the test).
ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=320x240:rate=25 \
  -f lavfi -i sine=frequency=440:sample_rate=44100 -t 20 \
  -c:v flv -b:v 800k -c:a libmp3lame -b:a 128k -f flv "$work/source.flv"
for ((i = 0; i < 60; i++)); do
  mkdir -p "$work/tree/$((i / 10))"
  head -c $((20000 + (i * 37000) % 1000000)) "$work/source.flv" >"$work/tree/$((i / 10))/$i.flv"
done
command=("$extract" --audio --video --timestamps -q -j 2 -o "$mnt/out" "$work/tree")
"$extract" --audio --video --timestamps -q -j 2 -o "$work/clean" "$work/tree"

# ext4's shutdown ioctl (_IOR('X', 125, __u32)) with "do not flush the journal" (2).
cut_power() {
  python3 -c 'import fcntl, os, struct, sys
fd = os.open(sys.argv[1], os.O_RDONLY)
fcntl.ioctl(fd, 0x8004587D, struct.pack("I", 2))' "$mnt"
}

# Every output under its final name equals the clean one; every manifest's outputs are there,
# of their recorded size.
check() {
  python3 - "$mnt/out" "$work/clean" <<'EOF'
import json, os, sys
out, clean = sys.argv[1], sys.argv[2]
bad = 0
for folder, dirs, files in os.walk(out):
    relative = os.path.relpath(folder, out)
    if any(part.startswith(".") for part in relative.split(os.sep) if part != "."):
        continue  # a staging folder
    for name in files:
        path = os.path.join(folder, name)
        if name == ".tunelift.json":
            try:
                manifest = json.load(open(path))
            except ValueError:
                print("a manifest that is not whole:", path); bad += 1; continue
            for output in manifest["outputs"]:
                target = os.path.join(folder, output["name"])
                if not os.path.isfile(target) or os.path.getsize(target) != output["size"]:
                    print(path, "proves", output["name"], "which is missing or of another size")
                    bad += 1
        elif not name.startswith("."):
            if open(path, "rb").read() != open(os.path.join(clean, relative, name), "rb").read():
                print("not whole:", path); bad += 1
sys.exit(1 if bad else 0)
EOF
}

failures=0
for ((i = 1; i <= iterations; i++)); do
  rm -f "$work/ext4.img"
  mkfs.ext4 -q -F "$work/ext4.img" 256M >/dev/null
  mount -o loop,commit=1 "$work/ext4.img" "$mnt"
  start=$(date +%s%N)
  "${command[@]}"
  span=$((($(date +%s%N) - start) / 1000))  # microseconds
  rm -rf "$mnt/out"
  sync -f "$mnt"
  "${command[@]}" 2>/dev/null &  # its writes fail from the cut on
  run=$!
  delay=$((RANDOM * span / 32768))
  sleep "$(printf '0.%06d' "$delay")"
  cut_power
  wait "$run" || true
  umount "$mnt"
  mount -o loop,commit=1 "$work/ext4.img" "$mnt"
  verdict="whole"
  check || { verdict="FAULT"; failures=$((failures + 1)); }
  "${command[@]}"
  if ! diff -r -x .tunelift.json -x .tunelift.lock "$work/clean" "$mnt/out" >/dev/null ||
    [[ -n $(find "$mnt/out" -name '.*' ! -name .tunelift.json ! -name .tunelift.lock) ]]; then
    verdict="$verdict, the rerun differs"
    failures=$((failures + 1))
  fi
  echo "cut $i of $iterations after ${delay} us of ${span} us: $verdict"
  umount "$mnt"
done
echo "$failures faults in $iterations power cuts"
[[ $failures -eq 0 ]]
