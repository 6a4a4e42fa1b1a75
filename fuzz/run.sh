#!/usr/bin/env bash
# Builds one fuzz target with clang and runs it for a set time.
#   fuzz/run.sh <target> <seconds> [more libFuzzer options]
# The committed seeds in fuzz/corpus/<target>/ start the run; what the run learns goes to
# fuzz-out/<target>/corpus/ (not committed) and an input that breaks the target to
# fuzz-out/<target>/, named crash-*, leak-*, timeout-* or oom-*. Copy such an input to
# fuzz/regressions/<target>/ once it is fixed: every test run replays that folder.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-fuzz
if [ $# -lt 2 ]; then
    echo "usage: $0 <target> <seconds> [libFuzzer options]; targets:" >&2
    for source in fuzz/fuzz_*.cpp; do
        name=$(basename "$source" .cpp)
        header=$(sed -n 's|^#include "\(core/SettingsProfile.h\)"$|src/\1|p' "$source")
        if [ -n "$header" ] && [ ! -f "$header" ]; then
            name="$name (waits for $header)"
        fi
        echo "    $name" >&2
    done
    exit 2
fi
target=$1
seconds=$2
shift 2

# Configured every time: a target that arrived since the last run is then known to the build.
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
    -DHALVOREN_FUZZ=ON -DHALVOREN_BENCH=OFF -DHALVOREN_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target "$target"

out=fuzz-out/$target
mkdir -p "$out/corpus"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
exec "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
    -artifact_prefix="$out/" -print_final_stats=1 "$@" "$out/corpus" "fuzz/corpus/$target"
