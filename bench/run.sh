#!/usr/bin/env bash
# Builds the benchmarks as a Release binary in bench/build and runs them: each benchmark is
# repeated and reported as mean, median and spread; the closing lines give the ratios of our
# DES-CBC to OpenSSL's and of each store operation to its cipher floor, from the medians of the
# CPU time. Extra arguments go to the benchmark binary (e.g. --benchmark_filter=Cbc).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

build=bench/build
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTESSAREL_BENCH=ON -DTESSAREL_TESTS=OFF >/dev/null
cmake --build "$build" --target tessarel_bench tessarel_view_bench tessarel-cli -j2
# The panes' benchmarks need a display: a virtual one when there is none.
if [ -n "${DISPLAY:-}" ]; then
  "$build/bin/tessarel_view_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
else
  NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$build/bin/tessarel_view_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
fi
# The repetitions of all benchmarks are run in a random order, mixed: the machine's speed drifts
# within seconds, and benchmarks run one after the other would each meet another part of it.
exec "$build/bin/tessarel_bench" --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true "$@"
