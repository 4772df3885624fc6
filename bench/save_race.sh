#!/bin/sh
# An outside program writing a document while Quelnor saves it: 1,000 trials
# per kind of writer (rename-over, in-place, append); prints how many outside
# writes were lost, refused with "disk-changed", or landed after the save.
# TRIALS=n changes the count.
set -e
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
cmake --build "$BUILD" --target save_race_bench >/dev/null
"$BUILD/tests/doc_io/save_race_bench" "${TRIALS:-1000}"
