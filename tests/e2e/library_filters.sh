#!/usr/bin/env bash
# The Replays tab's filters leave exactly the expected tiles: the chips "Сегодня" and
# "Вчера", the search "cave" (the game "Cave Run", in any case), and the game combo set
# to "Северный ветер"; the clear buttons and "Все" bring every tile back.
source "$(dirname "$0")/lib_program.sh"
source "$(dirname "$0")/lib_ui.sh"
source "$(dirname "$0")/lib_library.sh"
T=replay_${TODAY}_10-00-00.mp4
Y=replay_${YESTERDAY}_21-30-00.mp4

# The tiles of the latest complete pass, space-separated in drawing order.
tiles() {
    awk '$1 == "pass" { last = cur; cur = ""; next }
        $1 == "item" && $2 == "library_tile" { cur = cur " " $3 }
        END { print substr(last, 2) }' "$ITEM_LOG"
}
# expect_tiles <what was done> <tiles>: within 10 s the latest pass draws exactly those.
expect_tiles() {
    local i
    for i in $(seq 50); do
        stir_pointer >/dev/null
        [ "$(tiles)" = "$2" ] && { pass "$1: $2"; return 0; }
    done
    fail "$1: the tiles are \"$(tiles)\", want \"$2\""
}

make_fixture
start_x
seed_library_config
start_shown
wait_until 30 has_item "$T" || fail "the first scan was not applied"
all=$(tiles)
[ "${all%% *}" = "$T" ] || fail "the first tile is \"${all%% *}\", want today's replay"

click_item "Сегодня"
expect_tiles "Сегодня" "$T"
click_item "Вчера"
expect_tiles "Вчера" "$Y"
click_item "Все"
expect_tiles "Все" "$all"

click_item search
sleep 0.3
xdotool type --delay 150 cave
expect_tiles "search cave" "$T"
click_item search_clear
expect_tiles "search cleared" "$all"

click_item game_filter
click_item "Северный ветер"
expect_tiles "game Северный ветер" "$Y"
click_item game_clear
expect_tiles "game cleared" "$all"
stop_kestrava
