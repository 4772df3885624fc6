#!/usr/bin/env bash
# The AI tools' access to a document in the real program's window, at 100 KB,
# 1 MB and 5 MB: the snapshot of the untouched document (first and repeated)
# and after a keystroke beside the save text after a keystroke, a
# one-paragraph applyAiEdit beside the whole-text parse, same run. Prints
# figures with the targets beside them. Needs a build (make native) and
# web/node_modules. AI_BENCH_SIZES (bytes, comma-separated) and AI_BENCH_RUNS
# narrow the run.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
node bench/ai/build.mjs "$out"
QUELNOR_BIN=${QUELNOR_BIN:-$PWD/build/src/quelnor} scripts/with-display.sh node bench/ai/run.mjs "$out"
