#!/usr/bin/env bash
# Markdown round-trip fidelity over the CommonMark examples, Debian's Markdown
# documentation and generated variants (needs web/node_modules; cmark-gfm is
# used as an independent renderer when installed).
# Options: --quick, --no-cmark, --verbose; extra Markdown files or folders.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
node bench/parse/build.mjs bench/fidelity/fidelity.ts "$out/fidelity.mjs"
node --max-old-space-size=4096 "$out/fidelity.mjs" "$@"
