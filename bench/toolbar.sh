#!/usr/bin/env bash
# Keystroke latency in a 1 MB document with the formatting toolbar shown and
# hidden, in the real program's window (needs make web native). Point
# QUELNOR_BIN at a build without the toolbar to compare.
set -euo pipefail
cd "$(dirname "$0")/.."
QUELNOR_BIN=${QUELNOR_BIN:-$PWD/build/src/quelnor} scripts/with-display.sh node bench/toolbar_typing.mjs
