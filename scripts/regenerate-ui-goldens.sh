#!/usr/bin/env bash
# Regenerates the golden window images in tests/fixtures/ui_goldens/: every scene
# that tests/ui/scene_host lists, drawn through the program's GL frame with the
# fixed font set of that folder. Never run by CI: run it by hand after a deliberate
# change of the look, then look at every changed PNG before committing it.
#   scripts/regenerate-ui-goldens.sh [BUILD_DIR]   (default: build-test)
# scripts/regenerate-library-goldens.sh runs it for the library page's scenes,
# whose images are in tests/fixtures/library_pages (the second argument), and
# scripts/regenerate-player-goldens.sh for the player page's (tests/fixtures/player_pages).
# It needs an X display with GLX (scripts/test-env.sh start gives one).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-test}
folder=${2:-ui_goldens}
cmake --build "$build" --target scene_host
host=$build/tests/ui/scene_host
fixtures=tests/fixtures/$folder
# Media that scenes make with FFmpeg go where the tests keep theirs.
export KESTRAVA_TEST_BIN=${KESTRAVA_TEST_BIN:-$PWD/$build}
export KESTRAVA_TEST_SCRATCH=${KESTRAVA_TEST_SCRATCH:-$PWD/$build/scratch}
[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY: run eval \"\$(scripts/test-env.sh start)\" first" >&2; exit 1; }
mkdir -p "$fixtures"
"$host" --list "$folder" | while read -r scene; do
    "$host" "$scene" "$fixtures/$scene.png"
    echo "wrote $fixtures/$scene.png"
done
git status --short "$fixtures"
