#!/usr/bin/env bash
# Installs what is missing, builds Kestrava and starts it. KESTRAVA_OAUTH_CLIENT_ID and
# KESTRAVA_OAUTH_CLIENT_SECRET, when set, become the build's OAuth client for the
# YouTube sign-in.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
oauth=()
if [ -n "${KESTRAVA_OAUTH_CLIENT_ID:-}" ]; then
    oauth+=("-DKESTRAVA_OAUTH_CLIENT_ID=${KESTRAVA_OAUTH_CLIENT_ID}")
fi
if [ -n "${KESTRAVA_OAUTH_CLIENT_SECRET:-}" ]; then
    oauth+=("-DKESTRAVA_OAUTH_CLIENT_SECRET=${KESTRAVA_OAUTH_CLIENT_SECRET}")
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRAVA_WERROR=ON -DKESTRAVA_TESTS=OFF "${oauth[@]}" >/dev/null
cmake --build build --target kestrava
exec build/kestrava "$@"
