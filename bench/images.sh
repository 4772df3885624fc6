#!/usr/bin/env bash
# Local images through the "qelimg" scheme in the real program's window: 40
# noise PNGs of 5 MB each, the time until all show and the program's peak
# resident memory, beside `cat` of the same files, and its memory once they
# are gone again. Needs a build (make native). IMAGES_BENCH_COUNT,
# IMAGES_BENCH_MB and IMAGES_BENCH_ROUNDS change the run; it takes about a
# minute.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# The profile goes into the same folder, so an interrupted run leaves nothing behind.
TMPDIR="$out" QUELNOR_BIN=${QUELNOR_BIN:-$PWD/build/src/quelnor} scripts/with-display.sh node bench/images.mjs "$out"
