#!/usr/bin/env bash
# Start-up time and memory of the real program (needs a build: make native).
set -euo pipefail
cd "$(dirname "$0")/.."
QUELNOR_BIN=$PWD/build/src/quelnor scripts/with-display.sh node bench/startup.mjs
