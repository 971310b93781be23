#!/usr/bin/env bash
# A resized window's geometry reaches imgui.ini and is used at the next start.
source "$(dirname "$0")/lib_program.sh"
start_x
start_watcher

start_shown
wmctrl -i -r "$W" -b remove,maximized_vert,maximized_horz
wait_until 5 sh -c "! xprop -id $W _NET_WM_STATE | grep -q MAXIMIZED" || fail "still maximised"
xdotool windowsize "$W" 900 600
wait_until 5 sh -c "xwininfo -id $W | grep -q 'Width: 900'" || fail "resize: $(window_size "$W")"
ini=$DATA/imgui.ini
wait_until 6 grep -q '^Size=900,600$' "$ini" || fail "imgui.ini: $(cat "$ini" 2>/dev/null)"
grep -q '^Maximized=0$' "$ini" || fail "imgui.ini keeps maximised: $(cat "$ini")"
[ "$(stat -c %a "$ini")" = 600 ] || fail "imgui.ini mode $(stat -c %a "$ini")"
pass "imgui.ini holds 900x600 within 6 s"
kill -TERM "$KPID"
wait_exit 5; [ "$EXIT_CODE" = 0 ] || fail "SIGTERM exit: $EXIT_CODE"

start_shown
sleep 0.5
[ "$(window_size "$W")" = 900x600 ] || fail "next start: $(window_size "$W")"
! maximised "$W" || fail "next start maximised"
pass "the next start opens at 900x600"
