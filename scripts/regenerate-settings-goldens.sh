#!/usr/bin/env bash
# Regenerates the golden images of the settings window in tests/fixtures/settings_pages/:
# every scene that `tests/ui/scene_host --list settings_pages` lists, drawn through
# the program's GL frame with the fixed font set of tests/fixtures/ui_goldens.
# Never run by CI: run it by hand after a deliberate change of the window's look,
# then look at every changed PNG before committing it.
#   scripts/regenerate-settings-goldens.sh [BUILD_DIR]   (default: build-test)
# It needs an X display with GLX (scripts/test-env.sh start gives one).
set -euo pipefail
cd "$(dirname "$0")/.."
exec scripts/regenerate-ui-goldens.sh "${1:-build-test}" settings_pages
