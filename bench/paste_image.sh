#!/usr/bin/env bash
# Pasting a 20 MB picture from the X clipboard while typing a key every 50 ms,
# in the real program's window: keystroke to frame, the longest stall and the
# time until the picture shows, beside the same typing without a paste (about
# a minute). Needs a build (make web native), xclip and xdotool.
# PASTE_BENCH_MB and PASTE_BENCH_ROUNDS change the run.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# The profile goes into the same folder, so an interrupted run leaves nothing behind.
TMPDIR="$out" QUELNOR_BIN=${QUELNOR_BIN:-$PWD/build/src/quelnor} scripts/with-display.sh node bench/paste_image.mjs "$out"
