#!/usr/bin/env bash
# Installs what is missing, builds, and starts the vault program from the build output, with its
# resource library, help books and the splash program beside it.
# The program runs in ~/Tessarel (or $TESSAREL_DIR), where its default vault and settings live.
# Arguments go to the program: a vault named there opens at once (relative names are taken from
# the folder run.sh was started in).
set -euo pipefail
here=$PWD
cd "$(dirname "$0")"
./scripts/install-deps.sh

build=build
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target tessarel brisolet ovtdllid help_books

program="$PWD/$build/bin/tessarel"
if [ ! -x "$program" ]; then
  echo "The vault program is not built yet." >&2
  exit 1
fi
args=()
for arg in "$@"; do
  case "$arg" in
    -* | /*) args+=("$arg") ;;
    *) args+=("$here/$arg") ;;
  esac
done
dir="${TESSAREL_DIR:-$HOME/Tessarel}"
mkdir -p "$dir"
cd "$dir"
exec "$program" "${args[@]}"
