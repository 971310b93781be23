#!/usr/bin/env bash
# Installs what is missing, builds Kestrava and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRAVA_WERROR=ON -DKESTRAVA_TESTS=OFF >/dev/null
cmake --build build --target kestrava
exec build/kestrava "$@"
