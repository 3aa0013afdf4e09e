#!/usr/bin/env bash
# The bash completion of tunelift-extract: options after a dash, FLV files (any case) and folders
# for INPUT and FOLDER, folders alone after -o and --output, nothing after -j.
#   completion_test.sh COMPLETION
set -uo pipefail  # no -e: the completion may end with a failed test, as bash allows
source "$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir archive out
touch clip.flv OLD.FLV notes.txt

failures=0
# expect WORDS... -- EXPECTED...: the completions of the last word, sorted.
expect() {
  local words=()
  while [[ $1 != -- ]]; do
    words+=("$1")
    shift
  done
  shift
  COMP_WORDS=("${words[@]}")
  COMP_CWORD=$((${#words[@]} - 1))
  _tunelift_extract
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | xargs)
  local want
  want=$(printf '%s\n' "$@" | sort | xargs)
  if [[ $got != "$want" ]]; then
    echo "FAILED: ${words[*]}: got '$got', want '$want'" >&2
    failures=$((failures + 1))
  fi
}

expect tunelift-extract --a -- --audio --all-codecs
expect tunelift-extract --ju --
expect tunelift-extract "" -- archive out clip.flv OLD.FLV
expect tunelift-extract --video cl -- clip.flv
expect tunelift-extract -o "" -- archive out
expect tunelift-extract --output a -- archive
expect tunelift-extract -j "" --
exit $((failures > 0))
