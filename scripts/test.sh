#!/usr/bin/env bash
# Installs what is missing, builds everything with the sanitizers, starts the
# private test environment, runs every test and stops the environment again.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

# Line tables (-g1) are all the sanitizers' reports need, and they halve the
# compile time of this tree against full debug information; lld links the many
# test programs in a fraction of the default linker's time.
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRAVA_WERROR=ON \
    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -O1" \
    -DCMAKE_CXX_FLAGS_DEBUG="-g1" -DCMAKE_C_FLAGS_DEBUG="-g1" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined -fuse-ld=lld"
cmake --build build-test

# The benchmarks are built (not run) so they cannot rot.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRAVA_WERROR=ON \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DCMAKE_EXE_LINKER_FLAGS="-fuse-ld=lld" -DKESTRAVA_BENCH=ON -DKESTRAVA_TESTS=OFF
cmake --build build

trap './scripts/test-env.sh stop' EXIT
eval "$(./scripts/test-env.sh start)"
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
status=0
(cd build-test && ctest --output-on-failure -j"$(nproc)") || status=$?
exit $status
