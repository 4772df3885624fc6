#!/usr/bin/env bash
# Markdown serialise speed: the editor's writer (one write, and a verified
# save) beside remark-stringify on the same documents (needs web/node_modules).
# Extra Markdown files to measure may be given as arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
node bench/parse/build.mjs bench/serialize/bench.ts "$out/bench.mjs"
node --max-old-space-size=4096 "$out/bench.mjs" "$@"
