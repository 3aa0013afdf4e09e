#!/usr/bin/env bash
# Runs a Windows program of the cross build under Wine: CTest and GoogleTest's discovery start
# every test program through this. Without WINEPREFIX set, Wine keeps its files in a folder of
# the build (the first argument), never in the user's home; Wine's own messages stay quiet and it
# installs nothing (no Mono, no Gecko).
set -euo pipefail
prefix=$1
shift
export WINEPREFIX=${WINEPREFIX:-$prefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
exec wine "$@"
