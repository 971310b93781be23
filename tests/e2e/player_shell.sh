#!/usr/bin/env bash
# The player page's desktop actions in the whole program, opened from library tiles:
# "Внешний плеер" hands the file to the default application for video/mp4 (a recording
# handler registered in the run's own XDG folders); the header's Корзина, confirmed in
# the dialog, moves the file into the home Trash and closes the page; a cut saved with
# Ctrl+S and left at once by the back link still gives the clip, announced by a toast
# window while the page is gone.
source "$(dirname "$0")/lib_program.sh"
source "$(dirname "$0")/lib_ui.sh"
source "$(dirname "$0")/lib_frame.sh"
source "$(dirname "$0")/lib_library.sh"
source "$(dirname "$0")/lib_player.sh"
TOASTS=true
export XDG_DATA_DIRS=/usr/share XDG_CONFIG_DIRS=$WORK/etc
HANDLED=$WORK/handled.log
mkdir -p "$XDG_DATA_HOME/applications"
printf '#!/bin/sh\nfor a in "$@"; do printf "%%s\\n" "$a" >>"%s"; done\n' "$HANDLED" \
    >"$WORK/handler.sh"
chmod +x "$WORK/handler.sh"
printf '[Desktop Entry]\nType=Application\nName=Test video\nExec=%s %%f\nMimeType=video/mp4;\n' \
    "$WORK/handler.sh" >"$XDG_DATA_HOME/applications/kestrava-test-video.desktop"
printf '[Default Applications]\nvideo/mp4=kestrava-test-video.desktop\n' \
    >"$XDG_CONFIG_HOME/mimeapps.list"

SHORT_NAME=replay_${TODAY}_10-00-00.mp4
SHORT=$REPLAYS/${TODAY:0:7}/$SHORT_NAME
LONG_NAME=replay_2024-03-05_18-05-07.mp4  # 65 s
LONG_SECONDS=65
BACK="‹ Библиотека"  # the log's fields are split on runs of spaces

page_gone() {
    stir_pointer
    not_in_last_pass video
}

make_fixture
start_x
seed_library_config
start_shown
focus_window "$W"

# --- "Внешний плеер".
open_tile "$SHORT_NAME"
click_item "Внешний плеер"
wait_until 20 test -s "$HANDLED" || fail "the video handler was not started"
sleep 1
got=$(cat "$HANDLED")
[ "$got" = "$SHORT" ] || [ "$got" = "file://$SHORT" ] || fail "the handler got \"$got\", want \"$SHORT\""
pass "\"Внешний плеер\" hands \"$SHORT\" to the default video application"

# --- Корзина in the header, confirmed.
inode=$(stat -c %i "$SHORT")
dialogs=$(item_count "Удалить в Корзину")
click_item Trash
wait_until 10 sh -c "[ \$(grep -c -F ' Удалить в Корзину ' '$ITEM_LOG') -gt $dialogs ]" ||
    fail "no confirmation after the header's Корзина"
click_item "Удалить в Корзину"
wait_until 10 test -e "$TRASH/files/$SHORT_NAME" || fail "the file is not in the Trash: $(trash_names)"
[ "$(stat -c %i "$TRASH/files/$SHORT_NAME")" = "$inode" ] || fail "the Trash holds a copy"
[ ! -e "$SHORT" ] || fail "the file is still in the media folder"
wait_until 10 page_gone || fail "the player page stayed open after the move"
pass "the header's Корзина moves the file into the Trash and closes the page"

# --- A cut, Ctrl+S and at once the back link.
open_tile "$LONG_NAME"
sleep 2
timeline_drag 10 20 "$LONG_SECONDS"
tap x
sleep 1

read -r bx0 by0 bx1 by1 <<<"$(item_rect "$BACK")"
bx=$(awk -v a="$bx0" -v b="$bx1" -v s="$UI_SCALE" 'BEGIN { printf "%d", (a + b) / 2 * s }')
by=$(awk -v a="$by0" -v b="$by1" -v s="$UI_SCALE" 'BEGIN { printf "%d", (a + b) / 2 * s }')
touch "$WORK/before-save"
xdotool keydown ctrl+s sleep 0.2 keyup ctrl+s mousemove --window "$W" "$bx" "$by" \
    sleep 0.15 mousedown 1 sleep 0.15 mouseup 1
new_clip() { find "$OUT/Clips" -name '*.mp4' -newer "$WORK/before-save" | head -n1; }
wait_until 60 sh -c "[ -n \"\$(find '$OUT/Clips' -name '*.mp4' -newer '$WORK/before-save')\" ]" ||
    fail "no clip after Ctrl+S and the back link"
clip=$(new_clip)
wait_until 30 grep -q -F "toast success Нарезка сохранена" "$ITEM_LOG" ||
    fail "no success toast for the clip saved after the page closed"
page_gone || fail "the player page is still drawn"
wait_until 10 sh -c "xdotool search --classname KestravaOverlay | grep -q ." ||
    fail "no toast window on the screen"
seconds=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$clip")
awk -v d="$seconds" -v want=$((LONG_SECONDS - 10)) 'BEGIN { exit !(d > want - 0.5 && d < want + 0.5) }' ||
    fail "the clip lasts $seconds s, want about $((LONG_SECONDS - 10)) s without the cut"
pass "the clip $clip ($seconds s) is saved and announced by a toast after the page closed"
stop_kestrava
