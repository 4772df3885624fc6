#!/bin/sh
# Wiki links: resolution over 10,000 generated notes — a full walk, a name
# beside the document and a path target — beside find -iname on the same tree.
set -e
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
cmake --build "$BUILD" --target wiki_bench >/dev/null
"$BUILD/tests/wiki_link/wiki_bench"
