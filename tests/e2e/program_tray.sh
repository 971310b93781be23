#!/usr/bin/env bash
# Hidden start, closing and quitting, without and with a StatusNotifier host.
source "$(dirname "$0")/lib_program.sh"
start_x

# --- No host: the window is reachable as an icon.
start_kestrava --tray
wait_until 20 has_main_window || fail "no main window"
W=$(main_window)
wait_until 10 is_state "$W" Iconic || fail "--tray without host: WM_STATE $(wm_state "$W")"
pass "--tray without a host maps the window iconic"
"$KESTRAVA"  # a second start restores it
wait_until 5 is_state "$W" Normal || fail "no restore: $(wm_state "$W")"
wait_until 5 viewable "$W" || fail "not viewable"
wmctrl -c Kestrava
wait_until 5 is_state "$W" Iconic || fail "close without host: WM_STATE $(wm_state "$W")"
sleep 0.5
kill -0 "$KPID" || fail "closing ended the program"
capture_alive || fail "closing ended the capture"
pass "close without a host iconifies; the program and FFmpeg live on"

# A host that comes later gets the item, and the classic icon made meanwhile goes.
start_watcher
wait_until 10 test -s "$WORK/sni" || fail "no tray item once a host came"
[ "$(sni title)" = "Kestrava" ] || fail "tray title: $(sni title)"
kill -0 "$KPID" || fail "a host coming later ended the program"
pass "a host coming later gets the tray item"
kill -TERM "$KPID"
wait_exit 5; [ "$EXIT_CODE" = 0 ] || fail "SIGTERM exit: $EXIT_CODE"
kill "$WATCHER"
wait "$WATCHER" 2>/dev/null || true
watcher_gone() { ! watcher_owned; }
wait_until 10 watcher_gone || fail "the first watcher kept its name"
rm -f "$WORK/sni"

# --- With a host.
start_watcher
start_kestrava --tray
wait_until 20 has_main_window || fail "no main window"
W=$(main_window)
wait_until 10 test -s "$WORK/sni" || fail "no tray item"
sleep 3
unmapped "$W" || fail "--tray with a host mapped the window"
pass "--tray with a host stays unmapped for 3 s"
sni click "Открыть"
wait_until 10 viewable "$W" || fail "Открыть did not show the window"
wait_until 5 maximised "$W" || fail "shown window not maximised"
pass "Открыть shows the window maximised"

wmctrl -c Kestrava
wait_until 5 unmapped "$W" || fail "close with a host did not withdraw"
sleep 0.5
kill -0 "$KPID" || fail "closing ended the program"
capture_alive || fail "closing ended the capture"
pass "close with a host withdraws; the program and FFmpeg live on"

ff=$(ffmpeg_children | head -n1)
start=$(date +%s%N)
sni click "Выход"
sni click "Выход" 2>/dev/null || true  # the program may be gone already
wait_exit 2
[ "$EXIT_CODE" = 0 ] || fail "Выход twice: exit $EXIT_CODE"
[ -z "$ff" ] || wait_until 1 gone "$ff" || fail "FFmpeg $ff left after Выход"
pass "Выход twice ends with 0 within 2 s ($((($(date +%s%N) - start) / 1000000)) ms)"
[ -f "$DATA/config.json" ] || fail "quit did not save the settings"
