#!/usr/bin/env bash
# Installs what is missing, builds, and starts the vault program from the build output.
# The program runs in ~/Tessarel (or $TESSAREL_DIR), where its default vault and settings live.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

build=build
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2

program="$PWD/$build/bin/tessarel"
if [ ! -x "$program" ]; then
  echo "The vault program is not built yet." >&2
  exit 1
fi
dir="${TESSAREL_DIR:-$HOME/Tessarel}"
mkdir -p "$dir"
cd "$dir"
exec "$program" "$@"
