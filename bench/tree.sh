#!/usr/bin/env bash
# The sidebar's folder tree in the real program's window, on a folder of
# 10,000 notes (2,000 in one folder): showing the root after Open Folder,
# expanding the 2,000-note folder, a "tree-changed" refresh that adds a note
# and one that changes nothing, and dragging the width handle, each beside the
# bare folder listings of the same run. Needs a build (make web native).
# TREE_BENCH_RUNS (program starts, fresh profile each), TREE_BENCH_REPEATS
# (measurements per start), TREE_BENCH_MOVES (pointer moves of the drag) and
# TREE_BENCH_STEPS (any of root,expand,refresh,drag) narrow the run; the
# whole run takes about two minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# The profiles go into the same folder, so an interrupted run leaves nothing behind.
TMPDIR="$out" QUELNOR_BIN=${QUELNOR_BIN:-$PWD/build/src/quelnor} scripts/with-display.sh node bench/tree.mjs "$out"
