#!/usr/bin/env bash
# Builds a fuzz target (clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer) and
# runs it for SECONDS on one core. Not part of ./test.sh (which replays the fast targets' seeds).
#
#   fuzz/run.sh SECONDS [libFuzzer options...]          # the whole-vault target, vault_fuzz
#   fuzz/run.sh TARGET SECONDS [libFuzzer options...]   # a fast target of fuzz/targets.cmake
#
# Installs clang and its runtime libraries (libFuzzer) when they are missing. The build lives in
# build-fuzz/. vault_fuzz: its corpus in build-fuzz/corpus/ (kept between runs), findings
# (inputs that made an oracle or a sanitizer abort) in build-fuzz/findings/; replay one with
#   build-fuzz/bin/vault_fuzz build-fuzz/findings/crash-...
# The vault under test lives on tmpfs (/dev/shm) and is removed at the end.
# A fast target runs in plain mode (a finding stops the run) over the seeds of
# fuzz/corpus/TARGET, keeping what it finds in build-fuzz/corpus/TARGET and a finding in
# build-fuzz/findings/TARGET-crash-...; e.g. a run of a million inputs at the lowest priority:
#   nice -n 19 fuzz/run.sh table_fuzz 7200 -runs=1000000
set -euo pipefail

target=vault_fuzz
if [[ ${1:-} =~ ^[a-z_]+$ ]]; then
  target=$1
  shift
fi
seconds=${1:?usage: fuzz/run.sh [TARGET] SECONDS [libFuzzer options...]}
shift
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TESSAREL_FUZZ_BUILD:-$root/build-fuzz}

"$root/scripts/install-deps.sh"
need=()
for p in clang libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DTESSAREL_FUZZ=ON -DTESSAREL_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target "$target"

if [ "$target" != vault_fuzz ]; then
  mkdir -p "$build/corpus/$target" "$build/findings"
  exec "$build/bin/$target" -timeout=300 -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$build/findings/$target-" "$@" "$build/corpus/$target" "$root/fuzz/corpus/$target"
fi

# Seeds: each base vault (the first byte) with every operation once, and with a few edits first.
corpus=$build/corpus
mkdir -p "$corpus" "$build/findings"
if [ -z "$(ls -A "$corpus")" ]; then
  for base in 0 1 2 3 4 5 6 7; do
    ops=""
    for op in 8 9 10 11 12 13 14 15 16 17 18 19 20; do ops+=$(printf '\\x%02x\\x00\\x00\\x00\\x00\\x00\\x00' "$op"); done
    printf "\\x$(printf %02x $base)$ops" >"$corpus/seed-$base-ops"
    edits='\x00\x00\x01\x05\x0b\x03\x01\x00\x00\x01\x03\x01\x01\x00\x00\x02\x07\x00\x00\x0f'
    printf "\\x$(printf %02x $base)$edits$ops" >"$corpus/seed-$base-edits"
  done
fi

tmp=$(mktemp -d /dev/shm/tessarel-fuzz-run.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
# One job at a time (one core); a finding is saved and the run goes on.
TESSAREL_FUZZ_TMP=$tmp "$build/bin/vault_fuzz" -fork=1 -ignore_crashes=1 -timeout=30 \
  -max_total_time="$seconds" -artifact_prefix="$build/findings/" "$@" "$corpus"
