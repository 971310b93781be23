#!/usr/bin/env bash
# Installs what is missing, builds everything with the sanitizers, starts the
# private test environment, runs every test and stops the environment again.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRAVA_WERROR=ON \
    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -O1" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
cmake --build build-test

# The benchmarks are built (not run) so they cannot rot.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRAVA_WERROR=ON \
    -DKESTRAVA_BENCH=ON -DKESTRAVA_TESTS=OFF
cmake --build build

trap './scripts/test-env.sh stop' EXIT
eval "$(./scripts/test-env.sh start)"
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
status=0
(cd build-test && ctest --output-on-failure -j"$(nproc)") || status=$?
exit $status
