#!/bin/sh
# Folder search over 10,000 generated documents (about 50 MB) with decoys:
# a rare literal with and without case beside ripgrep on the same tree, and
# how quickly a newer request stops an older one. Then, in the real
# program's window (needs make web native), typing at 40 keys a second in an
# unsaved 1 MB note while the search is open and refreshes in each pause,
# beside the same typing with the search closed (about two minutes);
# SEARCH_TYPING_REPEATS (sessions per mode) and SEARCH_TYPING_BURSTS narrow it.
set -e
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
cmake --build "$BUILD" --target search_bench >/dev/null
"$BUILD/tests/folder_search/search_bench"

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# The profile goes into the same folder, so an interrupted run leaves nothing behind.
TMPDIR="$out" QUELNOR_BIN=${QUELNOR_BIN:-$PWD/$BUILD/src/quelnor} scripts/with-display.sh node bench/search_typing.mjs "$out"
