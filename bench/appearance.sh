#!/usr/bin/env bash
# Zoom step, theme switch and skin switch in the real program's window, to the
# next painted frame, beside flipping only the root attribute, on 1 MB plain
# and code-heavy documents with 0 and 10 background tabs of 1 MB. Needs a
# build (make web native). APPEARANCE_BENCH_RUNS, APPEARANCE_BENCH_TABS and
# APPEARANCE_BENCH_KINDS narrow the run.
set -euo pipefail
cd "$(dirname "$0")/.."
QUELNOR_BIN=${QUELNOR_BIN:-$PWD/build/src/quelnor} scripts/with-display.sh node bench/appearance.mjs
