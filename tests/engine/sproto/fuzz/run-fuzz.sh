#!/usr/bin/env bash
# Fuzzes sproto.core's decoder, unpacker and schema loader with libFuzzer (clang, ASan + UBSan).
# Not part of the normal build or test run.
#
#   tests/engine/sproto/fuzz/run-fuzz.sh [seconds per job, default 300] [jobs, default 4]
#
# Seeds are the fixtures (tests/engine/sproto/fixtures); the corpus grows in build-sproto-fuzz/corpus and
# is kept between runs. Findings land in build-sproto-fuzz/ as crash-* (a broken invariant counts as a
# crash; the log says which). Once fixed, minimize one with
#   build-sproto-fuzz/sproto_fuzz -minimize_crash=1 -max_total_time=30 -exact_artifact_path=min crash-...
# and add it to the fixtures as finding-<what>.bin, which the regular test replays.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../../../.." && pwd)
OUT=$ROOT/build-sproto-fuzz
FIXTURES=$ROOT/tests/engine/sproto/fixtures
SECONDS_PER_JOB=${1:-300}
JOBS=${2:-4}

mkdir -p "$OUT/corpus"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$ROOT" $(pkg-config --cflags lua5.1) -DQZ_SPROTO_SOURCE_DIR="\"$ROOT\"" \
    "$ROOT"/engine/sproto/*.cpp "$ROOT"/tests/engine/sproto/fuzz/FuzzHarness.cpp \
    "$ROOT"/tests/engine/sproto/fuzz/FuzzMain.cpp $(pkg-config --libs lua5.1) -o "$OUT/sproto_fuzz"

cd "$OUT"
# Leak checks stay off: the Lua heap legitimately outlives each input, and libFuzzer would run a full
# leak scan after nearly every one. The sanitized test suite checks for leaks at exit instead.
./sproto_fuzz -detect_leaks=0 -max_len=2048 -max_total_time="$SECONDS_PER_JOB" \
    -jobs="$JOBS" -workers="$JOBS" -artifact_prefix="$OUT/" -print_final_stats=1 corpus "$FIXTURES" || true
grep -h "^stat::number_of_executed_units" fuzz-*.log | awk '{n += $2} END {print "executed:", n}'
grep -h "sproto invariant\|ERROR: AddressSanitizer\|runtime error" fuzz-*.log | sort | uniq -c || true
if compgen -G "$OUT/crash-*" > /dev/null; then ls "$OUT"/crash-*; else echo "no findings"; fi
