#!/usr/bin/env bash
# Diagrams in the real program's window: the size of the page's entry chunk
# and of what it loads at start, and how long the first diagram takes to be
# drawn on a fresh start (Mermaid's chunks loaded, cold) and the next one
# (warm), timed in the page from the preview's appearance to its drawing. The
# diagrams arrive as a change made to the file elsewhere, so no typing or
# debounce is counted. Needs a build (make web native). MERMAID_BENCH_RUNS
# changes the number of fresh starts (3).
set -euo pipefail
cd "$(dirname "$0")/.."
QUELNOR_BIN=${QUELNOR_BIN:-$PWD/build/src/quelnor} scripts/with-display.sh node bench/mermaid/run.mjs "$PWD/web/dist"
