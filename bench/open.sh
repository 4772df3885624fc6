#!/usr/bin/env bash
# Opening large documents: createEditor → first paint in the real program's
# window for 100 KB, 1 MB and 5 MB (plain, code-heavy, math-heavy), beside a
# bare Milkdown editor with CommonMark + GFM on the same text; a keystroke in
# the middle and one at the top (to the next painted frame); and a save after
# a one-paragraph edit. Needs a build (make native) and web/node_modules.
# OPEN_BENCH_SIZES, OPEN_BENCH_KINDS, OPEN_BENCH_RUNS and OPEN_BENCH_BARE_LIMIT
# (bytes) narrow the run; OPEN_BENCH_KINDS=short measures a document of short
# paragraphs only (many blocks for its size, e.g. OPEN_BENCH_SIZES=10485760);
# OPEN_BENCH_QUICK=1 leaves out the every-tenth-paragraph save and the whole
# read-back (minutes at 10 MB); OPEN_BENCH_MODES=on types with focus and
# typewriter mode on, =focus or =typewriter with one of them.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
node bench/open/build.mjs "$out"
QUELNOR_BIN=${QUELNOR_BIN:-$PWD/build/src/quelnor} scripts/with-display.sh node bench/open/run.mjs "$out"
