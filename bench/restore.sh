#!/usr/bin/env bash
# The restart-to-update session in the real program's window: a start that
# restores five 1 MB documents beside a start with the active one alone (target
# ≤ 1.5×), and the time from the last unsaved-changes answer to the end of the
# process. Needs a build (make web native), e2e/node_modules and a display
# (scripts/with-display.sh); RUNS sets the number of runs (5).
set -euo pipefail
cd "$(dirname "$0")/.."
QUELNOR_BIN=${QUELNOR_BIN:-$PWD/build/src/quelnor} scripts/with-display.sh node bench/restore.mjs
