#!/usr/bin/env bash
# Regenerates the golden toast cards in tests/fixtures/toast_cards/ with the fixed
# font set of that folder. Never run by CI: run it by hand after a deliberate change
# of the card's look, then look at every changed PNG before committing it.
#   scripts/regenerate-toast-cards.sh [BUILD_DIR]   (default: build)
# The texts are those of tests/notify_golden/toast_golden_test.cpp; keep them in step.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target notify_demo
fixtures=tests/fixtures/toast_cards
export FONTCONFIG_FILE=$PWD/$fixtures/fonts.conf
export XDG_CACHE_HOME=$PWD/$build/toast_cards/cache
demo=$build/tools/notify_demo

"$demo" card success 1 'Повтор сохранён\nДлительность: 1:05' "$fixtures/success_s1.png"
"$demo" card error 1.5 'Повтор не сохранён\nНет места на диске (os error 28)' \
    "$fixtures/error_s15.png"
"$demo" card info 1 'Загружаю на YouTube' "$fixtures/info_title_only.png"
"$demo" card warning 2 \
    'Предупреждение: на диске осталось совсем мало места для новых повторов и записей\nОсвободите место в папке с видео или выберите другую папку в настройках программы' \
    "$fixtures/warning_long_s2.png"
git status --short "$fixtures"
