#!/usr/bin/env bash
# The benchmark: tunelift-extract against cp and ffmpeg's stream copy on large generated FLVs.
# See bench/README.md. Options (environment):
#   TUNELIFT_BENCH_BUILD  build folder to use (default: the release preset's, build/release);
#                         a folder other than the preset's is configured without the window
#   TUNELIFT_BENCH_UI_BUILD  build folder with the window (default: the one above); the window
#                         run is measured when tunelift-window-run can be built there
#   TUNELIFT_BENCH_NO_BUILD  1: build nothing, use the programs already in the build folders
#   ROUNDS                rounds of hyperfine over all commands of a case (default 5)
#   RUNS                  runs of each command per round (default 3)
#   CASES                 which inputs to measure: "av audio archive small h264 damage info
#                         nelly" (default) or some of them; archive and small need
#                         tunelift-extract's archive mode (-o), h264 and nelly its --all-codecs
#                         (nelly its audio.wav of Nellymoser), damage its exit status 5 for
#                         damaged files, info its --info; a case is left out with a message
#                         without them
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
work="$root/bench/work"
build="${TUNELIFT_BENCH_BUILD:-$root/build/release}"
rounds="${ROUNDS:-5}"
runs="${RUNS:-3}"
cases="${CASES:-av audio archive small h264 damage info nelly}"
extract="$build/cli/tunelift-extract"
flvgen="$build/bench/tunelift-flvgen"
nosync="$build/bench/libtunelift-bench-nosync.so"
floor="$build/bench/tunelift-tree-floor"
uibuild="${TUNELIFT_BENCH_UI_BUILD:-$build}"
window="$uibuild/bench/tunelift-window-run"

for tool in hyperfine ffmpeg python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is needed" >&2; exit 1; }
done

for case in $cases; do
  case $case in
    av | audio | archive | small | h264 | damage | info | nelly) ;;
    *)
      echo "bench: unknown case $case" >&2
      exit 2
      ;;
  esac
done

# 1. Build (configure first when the build folder is new).
if [[ "${TUNELIFT_BENCH_NO_BUILD:-}" == 1 ]]; then
  for program in "$extract" "$flvgen" "$nosync" "$floor"; do
    [[ -e "$program" ]] || { echo "bench: $program is not built" >&2; exit 1; }
  done
  if [[ ! -x "$window" ]]; then
    echo "bench: no window program in $uibuild; the window run is left out" >&2
    window=""
  fi
else
  if [[ ! -f "$build/CMakeCache.txt" ]]; then
    if [[ -z "${TUNELIFT_BENCH_BUILD:-}" ]]; then
      (cd "$root" && cmake --preset release)
    else
      cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DTUNELIFT_BUILD_UI=OFF -DTUNELIFT_BUILD_TESTS=OFF
    fi
  fi
  cmake --build "$build" --target tunelift-extract tunelift-flvgen tunelift-bench-nosync \
    tunelift-tree-floor >&2
  # The window program needs a build with the window; without one the window run is left out.
  if ! cmake --build "$uibuild" --target tunelift-window-run >/dev/null 2>&1; then
    echo "bench: no window build in $uibuild; the window run is left out" >&2
    window=""
  fi
fi

# The cases that need a newer tunelift-extract are recognised by its usage text: the archive
# mode by the -o of its usage line, the other codecs by --all-codecs.
usage=$("$extract" --help)
flvgen_usage=$("$flvgen" --damage 2>&1 || true)
selected=""
for case in $cases; do
  if [[ $case == archive || $case == small ]] &&
    ! grep -qE '(^|[[:space:]])-o[[:space:]]' <<<"$usage"; then
    echo "bench: this tunelift-extract has no archive mode (-o); the $case case is left out" >&2
  elif [[ $case == h264 || $case == nelly ]] && ! grep -q -- '--all-codecs' <<<"$usage"; then
    echo "bench: this tunelift-extract has no --all-codecs; the $case case is left out" >&2
  elif [[ $case == info ]] && ! grep -q -- '--info' <<<"$usage"; then
    echo "bench: this tunelift-extract has no --info; the info case is left out" >&2
  elif [[ $case == damage ]] && ! grep -q -- '--random' <<<"$flvgen_usage"; then
    echo "bench: this tunelift-flvgen makes no damaged files; the damage case is left out" >&2
  else
    selected+=" $case"
  fi
done
cases=$selected

# 2. Inputs, made for the cases measured unless they are there: short real files made by ffmpeg
#    (Sorenson H.263 + MP3, MP3 alone, H.264 + AAC), their tags repeated with continuing
#    timestamps up to 1 GiB and 256 MiB, or cut to 240 files of about 4 MiB.
mkdir -p "$work"
ff=(ffmpeg -v error -nostdin -y)
tree="$work/archive-tree"
small="$work/small-tree"
av_source() {
  if [[ ! -s "$work/av-source.flv" ]]; then
    "${ff[@]}" -f lavfi -i testsrc2=size=640x360:rate=25 \
      -f lavfi -i sine=frequency=440:sample_rate=44100 -t 20 \
      -c:v flv -b:v 900k -g 250 -c:a libmp3lame -b:a 128k -ac 2 -f flv "$work/av-source.flv"
  fi
}
for case in $cases; do
  case $case in
    av | info)
      av_source
      if [[ ! -s "$work/av-1g.flv" ]]; then
        "$flvgen" "$work/av-source.flv" $((1 << 30)) "$work/av-1g.flv" >&2
      fi
      ;;
    damage)
      # The av case's file with 100 damaged stretches of 1 KB to 64 KB (zeroed, deleted, inserted
      # and overwritten in turn), and with 256 MiB of random bytes over its middle.
      av_source
      if [[ ! -s "$work/av-1g.flv" ]]; then
        "$flvgen" "$work/av-source.flv" $((1 << 30)) "$work/av-1g.flv" >&2
      fi
      if [[ ! -s "$work/av-1g-damaged.flv" ]]; then
        "$flvgen" --damage 100 1024 65536 "$work/av-1g.flv" "$work/av-1g-damaged.flv" >&2
      fi
      if [[ ! -s "$work/av-1g-random.flv" ]]; then
        "$flvgen" --random $((256 << 20)) "$work/av-1g.flv" "$work/av-1g-random.flv" >&2
      fi
      ;;
    archive)
      # 240 files of about 4 MiB (1 GiB in all) in 4 folders of 3 subfolders each, cut from the
      # av case's ffmpeg file by tunelift-flvgen at sizes within half a MiB of 1 GiB / 240.
      av_source
      if [[ ! -e "$tree.complete" ]]; then
        rm -rf "$tree"
        for ((i = 0; i < 240; i++)); do
          folder="$tree/$((2008 + i / 60))/$(((i / 20) % 3 + 1))"
          mkdir -p "$folder"
          printf -v name 'clip-%02d.flv' $((i % 20))
          "$flvgen" "$work/av-source.flv" $(((1 << 30) / 240 + (i % 9 - 4) * (128 << 10))) \
            "$folder/$name" >/dev/null
        done
        touch "$tree.complete"
      fi
      ;;
    small)
      # 10,000 files of about 3 KB in 100 folders: the first tags of a 32x32 Sorenson H.263 +
      # MP3 file made by ffmpeg, cut by tunelift-flvgen at 3 KB (17 tags, one key frame).
      if [[ ! -e "$small.complete" ]]; then
        rm -rf "$small"
        "${ff[@]}" -f lavfi -i testsrc2=size=32x32:rate=25 \
          -f lavfi -i sine=frequency=440:sample_rate=22050 -t 2 \
          -c:v flv -b:v 20k -c:a libmp3lame -b:a 32k -ac 1 -f flv "$work/small-source.flv"
        "$flvgen" "$work/small-source.flv" 3072 "$work/small.flv" >/dev/null
        for ((d = 0; d < 100; d++)); do
          mkdir -p "$small/$d"
          for ((i = 0; i < 100; i++)); do
            cp "$work/small.flv" "$small/$d/clip-$i.flv"
          done
        done
        touch "$small.complete"
      fi
      ;;
    audio)
      if [[ ! -s "$work/audio-256m.flv" ]]; then
        "${ff[@]}" -f lavfi -i sine=frequency=440:sample_rate=44100 -t 30 \
          -c:a libmp3lame -b:a 80k -ac 1 -f flv "$work/audio-source.flv"
        "$flvgen" "$work/audio-source.flv" $((1 << 28)) "$work/audio-256m.flv" >&2
      fi
      ;;
    h264)
      # H.264 with B-frames (its composition time offsets are copied with the tags) + AAC LC.
      if [[ ! -s "$work/h264-source.flv" ]]; then
        "${ff[@]}" -f lavfi -i testsrc2=size=640x360:rate=25 \
          -f lavfi -i sine=frequency=440:sample_rate=44100 -t 20 \
          -c:v libx264 -pix_fmt yuv420p -b:v 900k -bf 2 -g 250 \
          -c:a aac -b:a 128k -ac 2 -f flv "$work/h264-source.flv"
      fi
      if [[ ! -s "$work/h264-1g.flv" ]]; then
        "$flvgen" "$work/h264-source.flv" $((1 << 30)) "$work/h264-1g.flv" >&2
      fi
      ;;
    nelly)
      # Sorenson H.263 + Nellymoser at 44.1 kHz mono: the one stream that is decoded.
      if [[ ! -s "$work/nelly-source.flv" ]]; then
        "${ff[@]}" -f lavfi -i testsrc2=size=640x360:rate=25 \
          -f lavfi -i sine=frequency=440:sample_rate=44100 -t 20 \
          -c:v flv -b:v 900k -g 250 -c:a nellymoser -ar 44100 -ac 1 -f flv \
          "$work/nelly-source.flv"
      fi
      if [[ ! -s "$work/nelly-1g.flv" ]]; then
        "$flvgen" "$work/nelly-source.flv" $((1 << 30)) "$work/nelly-1g.flv" >&2
      fi
      ;;
  esac
done

out="$work/out"
results="$work/results"
rm -rf "$results"
mkdir -p "$results"
prepare="rm -rf '$out' && mkdir -p '$out' && sync"

# 3. One case: rounds of hyperfine over every command (so that the commands take turns), then
#    the peak resident memory of each command from one more run.
measure() {
  local name=$1 input=$2
  shift 2
  local -a labels=() commands=()
  while (($#)); do
    labels+=("$1")
    commands+=("$2")
    shift 2
  done
  find "$input" -type f -exec cat {} + >/dev/null  # warm the input into the page cache
  local -a args=()
  for i in "${!commands[@]}"; do
    args+=(--command-name "${labels[$i]}" "${commands[$i]}")
  done
  # A damaged input exits with status 5, which is its success.
  local -a ignore=()
  if [[ $name == damage ]]; then
    ignore=(--ignore-failure)
  fi
  for ((round = 1; round <= rounds; round++)); do
    echo "== $name: round $round of $rounds" >&2
    hyperfine --style basic --warmup 1 --runs "$runs" --prepare "$prepare" "${ignore[@]}" \
      --export-json "$results/$name-round$round.json" "${args[@]}" >&2
  done
  for i in "${!commands[@]}"; do
    eval "$prepare"
    /usr/bin/time -f %M -o "$results/$name-rss-$i.txt" bash -c "${commands[$i]}" >/dev/null 2>&1 ||
      ((${#ignore[@]}))
    echo "${labels[$i]}" >>"$results/$name-rss-$i.txt"
  done
}

# The window's own figure: the seconds from the click on Start to the end of the run.
window_runs() {
  local input=$1 count=$((rounds * runs))
  for ((i = 0; i < count; i++)); do
    eval "$prepare"
    "$window" "$input" "$out" 2>/dev/null | sed -n 's/^run-seconds //p'
  done >"$results/av-window-click.txt"
}

all="'$extract' --audio --video --timestamps -y -q"
window_command=()
if [[ -n "$window" ]]; then
  window_command=("window, all three" "'$window' '$work/av-1g.flv' '$out'")
fi
for case in $cases; do
  case $case in
    av)
      measure av "$work/av-1g.flv" \
        "tunelift-extract, all three" "$all '$work/av-1g.flv' '$out'" \
        "${window_command[@]}" \
        "tunelift-extract, audio alone" "'$extract' -y -q '$work/av-1g.flv' '$out'" \
        "cp" "cp '$work/av-1g.flv' '$out/'" \
        "ffmpeg stream copy, both streams" \
        "ffmpeg -v error -nostdin -y -i '$work/av-1g.flv' -map 0:a -c copy '$out/audio.mp3' -map 0:v -c copy '$out/video.avi'"
      if [[ -n "$window" ]]; then
        echo "== av: the window run from the click" >&2
        window_runs "$work/av-1g.flv"
      fi
      ;;
    audio)
      measure audio "$work/audio-256m.flv" \
        "tunelift-extract, audio alone" "'$extract' -y -q '$work/audio-256m.flv' '$out'" \
        "cp" "cp '$work/audio-256m.flv' '$out/'" \
        "ffmpeg stream copy, audio" \
        "ffmpeg -v error -nostdin -y -i '$work/audio-256m.flv' -map 0:a -c copy '$out/audio.mp3'"
      ;;
    info)
      # --info reads the whole file and writes nothing: set against cp of it, and against
      # ffprobe's count of every packet (the nearest a tool comes to reading a file whole).
      measure info "$work/av-1g.flv" \
        "tunelift-extract --info" "'$extract' --info --video --timestamps '$work/av-1g.flv' >/dev/null" \
        "tunelift-extract --info --json" "'$extract' --info --json --video '$work/av-1g.flv' >/dev/null" \
        "cp" "cp '$work/av-1g.flv' '$out/'" \
        "ffprobe, every packet counted" \
        "ffprobe -v error -count_packets -show_entries stream=nb_read_packets '$work/av-1g.flv' >/dev/null"
      ;;
    damage)
      # Each damaged file against the intact one: the damage may cost at most 1.3 times as much.
      for file in av-1g.flv av-1g-damaged.flv av-1g-random.flv; do
        cat "$work/$file" >/dev/null
      done
      measure damage "$work/av-1g-damaged.flv" \
        "tunelift-extract, all three, intact" "$all '$work/av-1g.flv' '$out'" \
        "tunelift-extract, all three, 100 damaged stretches" "$all '$work/av-1g-damaged.flv' '$out'" \
        "tunelift-extract, all three, 256 MiB of random bytes" "$all '$work/av-1g-random.flv' '$out'" \
        "cp" "cp '$work/av-1g.flv' '$out/'"
      ;;
    archive)
      # Archive mode makes its outputs durable: cp -r is set beside cp -r followed by sync -f,
      # and the run beside the same run with syncfs() made a no-op (the cost of durability).
      measure archive "$tree" \
        "tunelift-extract -j 2, all three" "$all -j 2 -o '$out' '$tree'" \
        "tunelift-extract -j 2, all three, no syncfs" \
        "LD_PRELOAD='$nosync' $all -j 2 -o '$out' '$tree'" \
        "tunelift-extract -j 1, all three" "$all -j 1 -o '$out' '$tree'" \
        "cp -r" "cp -r '$tree' '$out/'" \
        "cp -r + sync -f" "cp -r '$tree' '$out/' && sync -f '$out'"
      ;;
    small)
      # The tree that the run writes (10,000 folders of three outputs and a manifest), copied as
      # it is: what writing those 50,000 files and folders costs cp.
      rm -rf "$work/small-outputs"
      "$extract" --audio --video --timestamps -q -o "$work/small-outputs" "$small" 2>/dev/null
      rm -f "$work/small-outputs/.tunelift.lock"
      measure small "$small" \
        "tunelift-extract -j 2, all three" "$all -j 2 -o '$out' '$small'" \
        "tunelift-extract -j 2, all three, no syncfs" \
        "LD_PRELOAD='$nosync' $all -j 2 -o '$out' '$small'" \
        "cp -r" "cp -r '$small' '$out/'" \
        "cp -r + sync -f" "cp -r '$small' '$out/' && sync -f '$out'" \
        "cp -r of the outputs + sync -f" "cp -r '$work/small-outputs' '$out/' && sync -f '$out'" \
        "the file operations alone, 2 threads + syncfs" \
        "'$floor' '$small' '$work/small-outputs/0/clip-0' '$out/t' 2"
      ;;
    h264)
      # A build that takes the flag but not yet the codecs would be timed doing nothing.
      eval "$prepare"
      if ! "$extract" --all-codecs --audio --video --timestamps -y -q "$work/h264-1g.flv" "$out" ||
        [[ ! -s "$out/audio.aac" || ! -s "$out/video.mp4" ]]; then
        echo "bench: tunelift-extract --all-codecs wrote no audio.aac and video.mp4;" \
          "the h264 case is left out" >&2
        continue
      fi
      measure h264 "$work/h264-1g.flv" \
        "tunelift-extract --all-codecs, all three" \
        "'$extract' --all-codecs --audio --video --timestamps -y -q '$work/h264-1g.flv' '$out'" \
        "cp" "cp '$work/h264-1g.flv' '$out/'" \
        "ffmpeg stream copy, .mp4 + .aac" \
        "ffmpeg -v error -nostdin -y -i '$work/h264-1g.flv' -map 0:v -c copy '$out/video.mp4' -map 0:a -c copy -f adts '$out/audio.aac'"
      ;;
    nelly)
      # A build that takes the flag but does not decode Nellymoser would be timed doing nothing.
      eval "$prepare"
      if ! "$extract" --all-codecs --audio --video --timestamps -y -q "$work/nelly-1g.flv" "$out" ||
        [[ ! -s "$out/audio.wav" ]]; then
        echo "bench: tunelift-extract --all-codecs wrote no audio.wav; the nelly case is left out" >&2
        continue
      fi
      measure nelly "$work/nelly-1g.flv" \
        "tunelift-extract --all-codecs, all three" \
        "'$extract' --all-codecs --audio --video --timestamps -y -q '$work/nelly-1g.flv' '$out'" \
        "tunelift-extract --all-codecs, audio alone" \
        "'$extract' --all-codecs -y -q '$work/nelly-1g.flv' '$out'" \
        "cp" "cp '$work/nelly-1g.flv' '$out/'" \
        "ffmpeg decode of the audio to WAV" \
        "ffmpeg -v error -nostdin -y -i '$work/nelly-1g.flv' -map 0:a -c:a pcm_s16le '$out/audio.wav'"
      ;;
  esac
done
rm -rf "$out" "$work/small-outputs"

# 4. The table.
python3 "$root/bench/report.py" "$results" "$work"
