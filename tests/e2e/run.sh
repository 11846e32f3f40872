#!/usr/bin/env bash
# Browser and client tests: tests/e2e/run.sh <path-to-trevanto-binary>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
[ $# -eq 1 ] || { echo "usage: $0 <path-to-trevanto-binary>" >&2; exit 2; }
binary="$(realpath "$1")"
for dir in "$here" "$here/../../frontend"; do
  [ -d "$dir/node_modules" ] || { echo "$dir has no node_modules; run scripts/install-deps.sh" >&2; exit 1; }
done
cd "$here"
TREVANTO_BIN="$binary" exec node --test --test-concurrency=4 ./*.test.mjs
