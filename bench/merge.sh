#!/bin/sh
# Three-way merge of 100 KB and 1 MB Markdown texts with scattered edits on
# both sides: the line merge and the whole-text character merge.
set -e
cd "$(dirname "$0")/../web"
echo "== three-way merge =="
npx vitest bench --run src/editor/merge
