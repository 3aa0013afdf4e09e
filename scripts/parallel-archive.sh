#!/usr/bin/env bash
# Takes an archive of FLV files apart on several machines with GNU parallel: one tunelift-extract
# run per file, each into its own destination folder, the JSON Lines of all runs merged on
# standard output.
#
#   scripts/parallel-archive.sh MACHINES ARCHIVE OUT [OPTION...] > results.jsonl
#
# MACHINES   GNU parallel's login file (--sshloginfile): one machine a line, as "host",
#            "user@host" or "8/host" (8 runs at a time there; default: its number of cores);
#            ":" is this machine.
# ARCHIVE    the folder of FLV files; OUT the destination folder. Both must be at the same path
#            on every machine (a shared file system), and tunelift-extract on their PATH (or
#            named by TUNELIFT_EXTRACT).
# OPTION...  tunelift-extract options for every file, for example --video --timestamps -y.
#
# The files and their destination folders are those of `tunelift-extract -o OUT ARCHIVE`: names
# ending in .flv in any case, symbolic links not followed, OUT not searched, each file into
# OUT/R/ (R its path below ARCHIVE without the extension); two files with one R are refused
# before anything runs. Messages go to standard error, starting with the file's path. Exit
# status: the first of all runs' statuses in tunelift-extract's order (128 + n, 4, 3, 1, 5, 0), at
# least 1 when a folder could not be read (its files are left out), 2 for a usage error; running
# the same command again after an interruption does what is missing.
set -euo pipefail

usage() {
  echo "usage: $0 MACHINES ARCHIVE OUT [tunelift-extract option...]" >&2
  exit 2
}
[[ $# -ge 3 ]] || usage
machines=$1
[[ -r "$machines" ]] || { echo "parallel-archive: cannot read $machines" >&2; exit 2; }
[[ -d "$2" ]] || { echo "parallel-archive: $2 is not a folder" >&2; exit 2; }
archive=$(cd "$2" && pwd -P)
mkdir -p "$3"
out=$(cd "$3" && pwd -P)
shift 3
extract="${TUNELIFT_EXTRACT:-tunelift-extract}"

# A word quoted for the shell that runs the command on each machine.
quote() {
  printf "'%s'" "${1//\'/\'\\\'\'}"
}
command="$(quote "$extract") --json"
for option in "$@"; do
  command+=" $(quote "$option")"
done
# ARCHIVE/dir/name.flv into OUT/dir/, so that its bare name makes OUT/dir/name/.
command+=" -o $(quote "$out")/{//} $(quote "$archive")/{}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The files below ARCHIVE, byte by byte in order; OUT is never searched. A folder that cannot be
# read is named by find on standard error, and the others go on.
unreadable=0
LC_ALL=C find "$archive" -samefile "$out" -prune -o -type f -iname '*.flv' -printf '%P\0' \
  >"$work/found" || unreadable=1
LC_ALL=C sort -z "$work/found" >"$work/files"

# Refuse two files that would share OUT/R/.
declare -A first=()
while IFS= read -r -d '' file; do
  name=${file##*/}
  stem=${name%.*}
  if [[ -z $stem || $stem == . || $stem == .. ]]; then
    stem=$name  # ".flv", "..flv" and "...flv" keep their whole name
  fi
  if [[ $file == */* ]]; then
    stem=${file%/*}/$stem
  fi
  if [[ -n ${first[$stem]+set} ]]; then
    echo "parallel-archive: '$archive/${first[$stem]}' and '$archive/$file' would both be" \
      "extracted into '$out/$stem/'" >&2
    exit 2
  fi
  first[$stem]=$file
done <"$work/files"

# One run per file, as many at a time on each machine as it has cores.
status=0
parallel --null --arg-file "$work/files" --sshloginfile "$machines" --keep-order \
  --joblog "$work/joblog" "$command" || status=$?
if ((status > 100)); then
  exit "$status"  # parallel itself failed
fi

# The first exit status of all runs in the order in which statuses win (128 + n for a run ended
# by signal n; then 4, 3, 2, 1, 5, 0), and at least 1 when a folder could not be read.
rank() {
  case $1 in
    4) echo 1 ;;
    3) echo 2 ;;
    2) echo 3 ;;
    1) echo 4 ;;
    5) echo 5 ;;
    0) echo 6 ;;
    *) if (($1 >= 128)); then echo 0; else echo 7; fi ;;
  esac
}
status=$unreadable
while IFS=$'\t' read -r _ _ _ _ _ _ exitval signal _; do
  if [[ ! $exitval =~ ^[0-9]+$ ]]; then
    continue  # the heading
  fi
  if ((signal != 0)); then
    exitval=$((128 + signal))
  fi
  if (($(rank "$exitval") < $(rank "$status"))); then
    status=$exitval
  fi
done <"$work/joblog"
exit "$status"
