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
# before anything runs. Messages go to standard error, starting with the file's path. While it
# runs, the script holds the lock of OUT (OUT/.tunelift.lock, as tunelift-extract -o OUT does):
# a second run on OUT, by the script or by tunelift-extract, is refused with status 2, and the
# runs it starts leave the lock to it (--lock-held). Exit status: the first in the order of
# tunelift-extract's archive mode (128 + n, 4, 3, 2, 1, 5, 0) of the runs' statuses, 1 when a
# folder could not be read (its files are left out), 3 when GNU parallel could not run every
# file, 2 for a usage error; never GNU parallel's own count of failed runs. Running the same
# command again after an interruption does what is missing; what the runs proved with their
# manifests is not read again.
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

# Statuses in the order in which they win when several apply: an interruption (128 + n), a read
# failure (4), an output failure (3), a usage error (2), a file that could not be opened (1),
# damage (5), done (0). Sets rank to the rank of status $1; lower wins.
status_rank() {
  if (($1 > 128)); then
    rank=0
    return
  fi
  case $1 in
    4) rank=1 ;;
    3) rank=2 ;;
    2) rank=3 ;;
    1) rank=4 ;;
    5) rank=5 ;;
    0) rank=7 ;;
    *) rank=6 ;;
  esac
}
# Makes status the one of status and $1 that wins.
take_status() {
  local candidate
  status_rank "$1"
  candidate=$rank
  status_rank "$status"
  if ((candidate < rank)); then
    status=$1
  fi
}

# A word quoted for the shell that runs the command on each machine.
quote() {
  printf "'%s'" "${1//\'/\'\\\'\'}"
}
command="$(quote "$extract") --json --lock-held"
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

# One run per OUT. The lock goes with the last process that holds this descriptor, so runs left
# behind by an interrupted script still hold it.
exec 9>>"$out/.tunelift.lock"
if ! flock -n 9; then
  echo "parallel-archive: another run is writing into the folder '$out' (it holds" \
    ".tunelift.lock); wait until it ends, or choose another folder" >&2
  exit 2
fi

# One run per file, as many at a time on each machine as it has cores. GNU parallel's own exit
# status counts the runs that failed (101 for more than 100) and says nothing that the joblog
# does not say better; it is left aside.
parallel --null --arg-file "$work/files" --sshloginfile "$machines" --keep-order \
  --joblog "$work/joblog" "$command" || true

# The statuses of all runs (128 + n for a run ended by signal n), 1 when a folder could not be
# read, 3 when a file was not run at all.
status=0
[[ -f $work/joblog ]] || : >"$work/joblog"
if ((unreadable)); then
  take_status 1
fi
runs=0
while IFS=$'\t' read -r _ _ _ _ _ _ exitval signal _; do
  if [[ ! $exitval =~ ^[0-9]+$ ]]; then
    continue  # the heading
  fi
  runs=$((runs + 1))
  if ((signal != 0)); then
    exitval=$((128 + signal))
  fi
  take_status "$exitval"
done <"$work/joblog"
files=$(tr -cd '\0' <"$work/files" | wc -c)
if ((runs < files)); then
  echo "parallel-archive: $((files - runs)) of $files files were not run" >&2
  take_status 3
fi
exit "$status"
