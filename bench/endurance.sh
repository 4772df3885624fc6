#!/usr/bin/env bash
# Opening, editing, saving and closing a 1 MB document 30 times in the real
# program: memory after cycles 1, 10 and 30 and the time of every cycle.
# Needs a build (make native); QUELNOR_BIN picks another binary, CYCLES
# another count.
set -euo pipefail
cd "$(dirname "$0")/.."
QUELNOR_BIN=${QUELNOR_BIN:-$PWD/build/src/quelnor} scripts/with-display.sh node bench/endurance.mjs
