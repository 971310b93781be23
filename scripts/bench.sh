#!/usr/bin/env bash
# Builds and runs every benchmark in bench/, printing each figure with its ratio.
# Benchmarks that need a display or sound server get the private test environment.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRAVA_WERROR=ON \
    -DKESTRAVA_BENCH=ON -DKESTRAVA_TESTS=OFF >/dev/null
cmake --build build
export KESTRAVA_TEST_SCRATCH="$PWD/build/scratch"
mkdir -p "$KESTRAVA_TEST_SCRATCH"
trap './scripts/test-env.sh stop' EXIT
eval "$(./scripts/test-env.sh start)"
for b in build/bench/bench_*; do
    [ -x "$b" ] || continue
    echo "== $(basename "$b")"
    "$b" "$@"
done
for s in bench/*.sh; do
    [ -x "$s" ] || continue
    echo "== $(basename "$s")"
    "$s"
done
