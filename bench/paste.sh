#!/usr/bin/env bash
# Pasting Markdown and copying as Markdown in the real program's window:
# 100 KB and 1 MB of Markdown pasted as text (until the next frame), beside
# parseMarkdown of the same text; a whole 1 MB document copied as Markdown,
# beside exportOriginal. Needs a build (make native) and web/node_modules.
# PASTE_BENCH_SIZES (bytes, comma-separated), PASTE_BENCH_COPY and
# PASTE_BENCH_RUNS change the run.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
node bench/paste/build.mjs "$out"
QUELNOR_BIN=${QUELNOR_BIN:-$PWD/build/src/quelnor} scripts/with-display.sh node bench/paste/run.mjs "$out"
