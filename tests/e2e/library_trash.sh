#!/usr/bin/env bash
# "Удалить в Корзину" from a tile's context menu, confirmed, moves the file whose name
# holds an invalid UTF-8 byte into the home Trash as it is (same inode, the byte
# percent-encoded in its ".trashinfo"); its tile goes at once and its thumbnail file
# with the next scan.
source "$(dirname "$0")/lib_program.sh"
source "$(dirname "$0")/lib_ui.sh"
source "$(dirname "$0")/lib_library.sh"
NAME=$'replay_2024-03-08_10-00-00_\xff.mp4'
LABEL=$'replay_2024-03-08_10-00-00_\uFFFD.mp4'
VIDEO=$OLD/$NAME
THUMB=$OUT/.cache/thumbs/replays/$'replay_2024-03-08_10-00-00_\xff.thumb'

make_fixture
inode=$(stat -c %i "$VIDEO")
start_x
seed_library_config
start_shown
scroll_to_tile "$LABEL" || fail "no tile for the file with the invalid byte"
wait_until 20 test -s "$THUMB" || fail "no thumbnail for the file with the invalid byte"

press_item 3 "$LABEL"
click_item "Удалить в Корзину"
wait_until 10 grep -q "^item filled_button Удалить в Корзину " "$ITEM_LOG" ||
    fail "no confirmation after the menu entry"
click_item "Удалить в Корзину"

wait_until 10 test -e "$TRASH/files/$NAME" || fail "the file is not in the Trash: $(trash_names)"
[ "$(stat -c %i "$TRASH/files/$NAME")" = "$inode" ] || fail "the Trash holds a copy, not the file"
[ ! -e "$VIDEO" ] || fail "the file is still in the media folder"
grep -qx 'Path=.*replay_2024-03-08_10-00-00_%FF\.mp4' "$TRASH/info/$NAME.trashinfo" ||
    fail "the .trashinfo does not name the file: $(cat "$TRASH/info/$NAME.trashinfo")"
pass "the file is in the Trash with its inode and a %FF path"

# The passes after the move draw no tile for it.
sleep 1
stir_pointer
not_in_last_pass "$LABEL" || fail "the tile is still drawn"
pass "its tile is gone"

# Scans come every 30 s.
wait_until 60 test ! -e "$THUMB" || fail "its thumbnail stayed after the next scan"
pass "its thumbnail went with the next scan"
stop_kestrava
