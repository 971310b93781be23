#!/usr/bin/env bash
# Regenerates the golden images of the player page in tests/fixtures/player_pages/:
# every scene that `tests/ui/scene_host --list player_pages` lists (the numbered-frame
# video paused with a cut, a mute and a selection; a portrait file; the smallest
# window with the saved clip's notice), drawn through the program's GL frame with
# the fixed font set of tests/fixtures/ui_goldens. The media are made with FFmpeg in
# the build folder the first time. Never run by CI: run it by hand after a
# deliberate change of the page's look, then look at every changed PNG before
# committing it.
#   scripts/regenerate-player-goldens.sh [BUILD_DIR]   (default: build-test)
# It needs an X display with GLX (scripts/test-env.sh start gives one).
set -euo pipefail
cd "$(dirname "$0")/.."
exec scripts/regenerate-ui-goldens.sh "${1:-build-test}" player_pages
