#!/usr/bin/env bash
# Run by hand, not by CTest: program_start.sh and program_tray.sh over and over while
# every core is busy with `yes`, until one fails or the rounds are done.
#   KESTRAVA_TEST_BIN=build-test tests/e2e/stress_tray.sh [rounds, default 20]
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROUNDS=${1:-20}
LOAD=()
stop_load() {
    for p in "${LOAD[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${LOAD[@]}"; do wait "$p" 2>/dev/null || true; done
}
trap stop_load EXIT
for ((i = 0; i < $(nproc); i++)); do
    yes >/dev/null &
    LOAD+=($!)
done
echo "load: ${#LOAD[@]} x yes"

passed=0
for ((round = 1; round <= ROUNDS; round++)); do
    for script in program_start.sh program_tray.sh; do
        log=$(mktemp /tmp/kestrava-stress.XXXXXX)
        if ! bash "$HERE/$script" >"$log" 2>&1; then
            echo "round $round: $script failed (log $log)"
            echo "$passed rounds in a row passed"
            exit 1
        fi
        rm -f "$log"
    done
    passed=$round
    echo "round $round: both passed"
done
echo "$passed rounds in a row passed"
