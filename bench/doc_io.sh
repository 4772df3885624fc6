#!/bin/sh
# Documents on disk: read_disk / write_doc times for 1 MB and 9 MB Markdown
# files beside plain read and write, and the live watcher's event latency.
set -e
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
cmake --build "$BUILD" --target doc_io_bench >/dev/null
echo "== documents on disk =="
"$BUILD/tests/doc_io/doc_io_bench"
