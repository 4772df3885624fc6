#!/usr/bin/env bash
# Code blocks and formulas in the real program's window: a document with
# 2,000 inline formulas, 500 code blocks in common and on-demand languages
# and one 200 KB code block halfway, opened in the editor as shipped and in
# the same editor with math views and highlighting stubbed out (same run):
# first paint, when every drawn formula is rendered and every code block
# highlighted, the longest gap between frames while opening and while
# scrolling to the end, and real keystrokes (xdotool) in the large block and
# in a paragraph. Prints figures with the targets beside them and where the
# longest gaps went. Needs a build (make native), web/node_modules and
# xdotool. CODEMATH_BENCH_RUNS, _KEYS, _FORMULAS, _BLOCKS, _BIG_BYTES and
# _SCROLL_PX (pixels a frame) change the run.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
node bench/codemath/build.mjs "$out"
QUELNOR_BIN=${QUELNOR_BIN:-$PWD/build/src/quelnor} scripts/with-display.sh node bench/codemath/run.mjs "$out"
