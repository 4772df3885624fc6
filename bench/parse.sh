#!/usr/bin/env bash
# Markdown parse speed: parseMarkdown beside remark and cmark-gfm (needs web/node_modules).
# Extra Markdown files to measure may be given as arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
node bench/parse/build.mjs bench/parse/bench.ts "$out/bench.mjs"
node --expose-gc --max-old-space-size=4096 "$out/bench.mjs" "$@"
