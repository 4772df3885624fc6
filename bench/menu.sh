#!/bin/sh
# The menu bar: main-loop time of one Open Recent update of 20 files (the
# page's calls one per main-loop turn, and all in one turn) beside one whole
# build of the bar, for a menu shaped like the program's (about 150 items)
# and one four times as large: the update must stay within a frame (16 ms)
# and not grow with the menu.
set -e
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
cmake --build "$BUILD" --target menu_bench >/dev/null
scripts/with-display.sh "$BUILD/tests/framework/menu_bench"
