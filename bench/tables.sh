#!/usr/bin/env bash
# Tables in the real program's window, on a document holding a 1,000 × 10
# table between paragraphs: a keystroke in a middle cell, Tab, adding a row
# (Ctrl+Enter) and deleting it (Ctrl+Shift+Backspace), each typed as real key
# presses and timed from keydown to the next frame, and the save's Markdown
# after a cell edit; for our editor without and with stored column widths
# for the table, beside a bare Milkdown editor (commonmark + GFM) on the same
# text. Prints medians and worst cases, the targets beside them, and where
# the time went (transaction, each plugin, view update, layout). Needs a
# build (make native), web/node_modules and xdotool. TABLES_BENCH_RUNS,
# TABLES_BENCH_KEYS and TABLES_BENCH_ROWS change the run.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
node bench/tables/build.mjs "$out"
QUELNOR_BIN=${QUELNOR_BIN:-$PWD/build/src/quelnor} scripts/with-display.sh node bench/tables/run.mjs "$out"
