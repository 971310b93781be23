#!/usr/bin/env bash
# A click on the star of yesterday's replay writes the star into the file's metadata
# attribute, keeps the file's last-write time, and the "Избранное" chip and tab then
# show that file.
source "$(dirname "$0")/lib_program.sh"
source "$(dirname "$0")/lib_ui.sh"
source "$(dirname "$0")/lib_library.sh"
NAME=replay_${YESTERDAY}_21-30-00.mp4
VIDEO=$REPLAYS/${YESTERDAY:0:7}/$NAME

make_fixture
mtime=$(stat -c %Y "$VIDEO")
start_x
seed_library_config
start_shown
scroll_to_tile "$NAME" || fail "no tile for yesterday's replay"
# The tile is logged first, then its star under the same label.
click_item "$NAME" 1

meta() { getfattr --only-values -n user.lanternal.meta "$VIDEO" 2>/dev/null; }
want='{"game":"Северный ветер","star":true}'
wait_until 10 sh -c "[ \"\$(getfattr --only-values -n user.lanternal.meta '$VIDEO' 2>/dev/null)\" = '$want' ]" ||
    fail "the attribute reads \"$(meta)\", want \"$want\""
[ "$(stat -c %Y "$VIDEO")" = "$mtime" ] || fail "the star changed the last-write time"
pass "the star is written and the last-write time kept"

# The chip leaves the starred file only; so does the favourites tab. The chips are at
# the top of the page.
xdotool mousemove --window "$W" 640 500 click --repeat 20 --delay 50 4
sleep 1
for kind in date_chip nav_item; do
    nth=$(item_index "$kind" "Избранное") || fail "no $kind \"Избранное\""
    click_item "Избранное" "$nth"
    sleep 1
    stir_pointer
    not_in_last_pass "$NAME" && fail "the $kind \"Избранное\" does not show the starred file"
    not_in_last_pass "replay_${TODAY}_10-00-00.mp4" || fail "the $kind \"Избранное\" shows today's replay"
    pass "the $kind \"Избранное\" shows the starred file and not today's replay"
done
stop_kestrava
