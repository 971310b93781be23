#!/usr/bin/env bash
# "Что записывать": with the system sound off and the screen recorded, a card of a
# program named Game.exe (found by its title) switches the capture to its window with
# the system sound on, and the segments are that window's 640x360 picture; then
# "Весь экран" and the first monitor's card switch back to the screen.
source "$(dirname "$0")/lib_program.sh"
source "$(dirname "$0")/lib_ui.sh"
source "$(dirname "$0")/lib_frame.sh"
KESTRAVA=$BIN/fixtures/update_host
ITEM_LOG=$WORK/kestrava.log
start_x

mkdir -p "$WORK/game"
cp "$BIN/fixtures/test_window" "$WORK/game/Game.exe"
"$WORK/game/Game.exe" --title "Тестовая игра" --size 640x360 --position 300,200 --strip \
    >"$WORK/game.out" 2>&1 &
PIDS+=($!)
wait_until 20 grep -q '^ready ' "$WORK/game.out" || fail "the game window did not come up"
GAME=$(awk '/^ready /{print $2; exit}' "$WORK/game.out")

seed_frame_config '"system_audio": false, "window_exe": "", "monitor": 0'
start_shown
first=$(capture_pid 30)
[ -n "$first" ] || fail "no capture FFmpeg at start"

# The capture's argument list, one argument a line.
capture_args() {  # PID
    tr '\0' '\n' <"/proc/$1/cmdline"
}
config_has() { grep -q -- "$1" "$DATA/config.json"; }
records_window() {
    local pid
    pid=$(capture_pid 1)
    [ -n "$pid" ] && [ "$pid" != "$first" ] && capture_args "$pid" | grep -qx -- "$GAME" &&
        capture_args "$pid" | grep -qx -- -window_id
}

# Clicks the item once a pass drawn after the call shows it (earlier openings of the
# picker left the same labels in the log).
click_new_item() {  # LABEL
    local before
    before=$(item_count "$1")
    wait_until 10 sh -c "[ \$(grep -c -F -- ' $1 ' '$ITEM_LOG') -gt $((before + 2)) ]" ||
        fail "no new \"$1\" drawn"
    click_item "$1"
}

focus_window "$W"
click_item Monitor
click_new_item "Приложения"
click_new_item "Тестовая игра"
wait_until 5 records_window || fail "no capture of window $GAME 5 s after the click: $(grabbers)"
second=$(capture_pid 1)
wait_until 5 config_has '"window_exe": "Game.exe"' || fail "config.json: $(cat "$DATA/config.json")"
config_has '"system_audio": true' || fail "system sound not on: $(cat "$DATA/config.json")"
pass "the card of Game.exe records window $GAME with the system sound (FFmpeg $second)"

# The new ring's segments hold the window's picture.
ring=$(dirname "$(capture_args "$second" | tail -n1)")
has_segment() { [ -n "$(find "$ring" -name 'seg*.ts' -size +1k 2>/dev/null | head -n1)" ]; }
wait_until 20 has_segment || fail "no segment in $ring"
sleep 3
segment=$(find "$ring" -name 'seg*.ts' -size +1k | LC_ALL=C sort | head -n1)
got=$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height \
    -of csv=p=0 "$segment" | grep . | head -n1)
[ "$got" = "h264,640,360" ] || fail "segment $segment is $got"
pass "the new segments are h264 640x360"

click_item Monitor
click_new_item "Весь экран"
click_new_item "Экран 1 (1280 × 720)"
back_on_screen() {
    local pid
    pid=$(capture_pid 1)
    [ -n "$pid" ] && [ "$pid" != "$second" ] && ! capture_args "$pid" | grep -qx -- -window_id
}
wait_until 5 back_on_screen || fail "the capture did not go back to the screen"
wait_until 5 config_has '"window_exe": ""' || fail "config.json: $(cat "$DATA/config.json")"
pass "the first monitor's card records the screen again"

kill -TERM "$KPID"
wait_exit 30
[ "$EXIT_CODE" = 0 ] || fail "SIGTERM exit: $EXIT_CODE"
