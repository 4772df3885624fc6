#!/usr/bin/env bash
# Find and replace in the real program's window, in the WYSIWYG editor and
# the source editor, for a common word in 1 MB and 5 MB of generated prose:
# the whole search to the status and to the painted highlight, a step onto a
# match far below (in a block the window hides), Replace All to the painted
# frame and its undo, a keystroke with the query active and without, and the
# save after Replace All beside a whole serialisation; beside them an
# indexOf count and a split/join replace of the same text. Prints the
# targets beside the figures. Needs a build (make native), web/node_modules
# and a display (scripts/with-display.sh). FIND_BENCH_SIZES (bytes,
# comma-separated), FIND_BENCH_EDITORS, FIND_BENCH_RUNS, FIND_BENCH_WORD and
# FIND_BENCH_KEYS change the run.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
node bench/find/build.mjs "$out"
QUELNOR_BIN=${QUELNOR_BIN:-$PWD/build/src/quelnor} scripts/with-display.sh node bench/find/run.mjs "$out"
