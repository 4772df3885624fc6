#!/usr/bin/env bash
# Save after Replace All in Node: a common word replaced all over generated
# files of 1 MB and 5 MB and saved by the verbatim write-back, beside a whole
# serialisation of the same document (needs web/node_modules).
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
node bench/parse/build.mjs bench/serialize/saveReplace.ts "$out/bench.mjs"
node --max-old-space-size=4096 "$out/bench.mjs"
