#!/usr/bin/env bash
# Runs the capture supervision measurements in bench/supervision/, each printing its figures.
set -uo pipefail
cd "$(dirname "$0")/supervision" || exit 0
for s in ./*.sh; do
    [ -x "$s" ] || continue
    echo "-- $(basename "$s")"
    "$s" || echo "$(basename "$s"): failed with $?"
done
exit 0
