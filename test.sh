#!/usr/bin/env bash
# Installs what is missing, builds every target from scratch with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-test/, and runs every test through CTest.
# GUI tests run under a virtual X display when no display is set.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

build=build-test
rm -rf "$build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DTESSAREL_SANITIZE=ON >/dev/null
cmake --build "$build" -j2

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory

run_ctest=(ctest --test-dir "$build" --output-on-failure -j2)
if [ -z "${DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1280x1024x24" "${run_ctest[@]}"
else
  "${run_ctest[@]}"
fi
