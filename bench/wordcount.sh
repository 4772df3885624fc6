#!/usr/bin/env bash
# Word count in the real program's window, for 5 MB of plain text and 5 MB
# of CJK-heavy text: the first count of a freshly opened document, the
# recount after one typed character, the count with the whole document
# selected, keystroke latency (to the next painted frame) while typing with
# and without a reader asking for the counts 300 ms after each change (as the
# status corner does), and the bare counting function over the same text.
# Needs a build (make native) and web/node_modules. WORDCOUNT_BENCH_SIZE
# (bytes), WORDCOUNT_BENCH_KINDS and WORDCOUNT_BENCH_RUNS narrow the run.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
node bench/wordcount/build.mjs "$out"
QUELNOR_BIN=${QUELNOR_BIN:-$PWD/build/src/quelnor} scripts/with-display.sh node bench/wordcount/run.mjs "$out"
