#!/bin/sh
# Folder search over 10,000 generated documents (about 50 MB) with decoys:
# a rare literal with and without case beside ripgrep on the same tree, and
# how quickly a newer request stops an older one.
set -e
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
cmake --build "$BUILD" --target search_bench >/dev/null
"$BUILD/tests/folder_search/search_bench"
