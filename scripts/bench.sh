#!/usr/bin/env bash
# Builds and runs every benchmark in bench/, printing each figure with its ratio.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRAVA_WERROR=ON \
    -DKESTRAVA_BENCH=ON -DKESTRAVA_TESTS=OFF >/dev/null
cmake --build build
export KESTRAVA_TEST_SCRATCH="$PWD/build/scratch"
mkdir -p "$KESTRAVA_TEST_SCRATCH"
for b in build/bench/bench_*; do
    [ -x "$b" ] || continue
    echo "== $(basename "$b")"
    "$b" "$@"
done
