#!/usr/bin/env bash
# The capture's keys in the window: Ctrl+F9 in another window changes nothing; in the
# main window it stops the capture and a second one starts a new one; Ctrl+Shift+F9
# starts an ordinary recording while the capture goes on.
source "$(dirname "$0")/lib_program.sh"
source "$(dirname "$0")/lib_frame.sh"
start_x
seed_frame_config
start_shown
first=$(capture_pid 30)
[ -n "$first" ] || fail "no capture FFmpeg at start"

# --- Ctrl+F9 with another window focused.
"$BIN/fixtures/test_window" --title Other --size 300x200 >"$WORK/other" 2>&1 &
PIDS+=($!)
wait_until 20 grep -q '^ready ' "$WORK/other" || fail "the other window did not come up"
other=$(awk '/^ready /{print $2; exit}' "$WORK/other")
focus_window "$other"
tap ctrl+F9
sleep 3
kill -0 "$first" 2>/dev/null && ! gone "$first" || fail "Ctrl+F9 in another window stopped FFmpeg"
[ "$(capture_pid 1)" = "$first" ] || fail "Ctrl+F9 in another window changed the capture"
pass "Ctrl+F9 in another window leaves the capture running"

# --- Ctrl+F9 in the main window: off within 2 s, then on again within 5 s.
focus_window "$W"
tap ctrl+F9
wait_until 2 gone "$first" || fail "FFmpeg still runs 2 s after Ctrl+F9"
sleep 1
capturing && fail "a capture FFmpeg runs after Ctrl+F9 stopped it: $(grabbers)"
pass "Ctrl+F9 stops the capture"
tap ctrl+F9
wait_until 5 capturing || fail "no new capture 5 s after the second Ctrl+F9"
second=$(capture_pid 1)
[ "$second" != "$first" ] || fail "the second Ctrl+F9 brought no new FFmpeg"
pass "a second Ctrl+F9 starts a new capture (FFmpeg $second)"

# --- Ctrl+Shift+F9: a recording starts, the capture goes on.
has_work_folder() { [ -n "$(find "$OUT/.cache/record" -mindepth 1 -maxdepth 1 -type d 2>/dev/null)" ]; }
tap ctrl+shift+F9
wait_until 10 has_work_folder || fail "no work folder under $OUT/.cache/record after Ctrl+Shift+F9"
sleep 2
gone "$second" && fail "Ctrl+Shift+F9 stopped the capture"
pass "Ctrl+Shift+F9 records ($(ls "$OUT/.cache/record")) while the capture goes on"

kill -TERM "$KPID"
wait_exit 30
[ "$EXIT_CODE" = 0 ] || fail "SIGTERM exit: $EXIT_CODE"
