#!/usr/bin/env bash
# Starts the launcher built by `make build`.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -x build/release/apps/desktop/qev ]; then
  echo "The desktop program is not built yet: only the launcher core and its tests exist so far."
  echo "Run 'make test' to build and test them."
  exit 0
fi
exec build/release/apps/desktop/qev
