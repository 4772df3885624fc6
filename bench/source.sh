#!/usr/bin/env bash
# Source mode in the real program's window, for 1 MB and 5 MB documents:
# createSourceEditor to the first paint, a typed character mid-text and at
# the end (to the next frame laid out) before and after headings and word
# counts forced the whole-text parse, and typing at 40 characters a second
# with a reader asking for counts and headings 300 ms after each change (the
# longest frame), beside a bare CodeMirror 6 (Markdown language, history,
# line wrapping) on the same text; and the mode switch on 1 MB through the
# real controller and document store (in and out unchanged, out after an
# edit) beside opening that text in the WYSIWYG editor. Prints the targets
# beside the figures. Needs a build (make native) and web/node_modules.
# SOURCE_BENCH_SIZES (bytes, comma-separated), SOURCE_BENCH_SWITCH_SIZE and
# SOURCE_BENCH_RUNS narrow the run.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
node bench/source/build.mjs "$out"
QUELNOR_BIN=${QUELNOR_BIN:-$PWD/build/src/quelnor} scripts/with-display.sh node bench/source/run.mjs "$out"
