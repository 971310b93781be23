#!/usr/bin/env bash
# X errors on the window library's own connection: the main window destroyed behind
# the program's back, so GLFW's requests on it fail on every pass. The program goes
# on, writes each kind of error once, still answers a second start and ends cleanly.
source "$(dirname "$0")/lib_program.sh"
start_x
start_watcher
start_shown
"$BIN/fixtures/x_destroy_window" "$W" || fail "the main window could not be destroyed"
wait_until 10 grep -q '^X error ' "$WORK/kestrava.log" || fail "no X error written"
pass "the window destroyed; X errors on GLFW's connection are written"

# Second starts wake the window loop for more passes over the missing window.
for round in 1 2 3; do
    (cd "$WORK" && timeout 10 "$KESTRAVA") || fail "second start $round failed"
done
sleep 2
kill -0 "$KPID" || fail "the program ended"
capture_alive || fail "the capture ended"
lines=$(grep '^X error ' "$WORK/kestrava.log" | sort)
[ "$(uniq -d <<<"$lines")" = "" ] || fail "a kind of X error was written twice: $lines"
pass "the program and its capture go on; each kind written once: $(wc -l <<<"$lines") kinds"

kill -TERM "$KPID"
wait_exit 5
[ "$EXIT_CODE" = 0 ] || fail "SIGTERM exit: $EXIT_CODE"
pass "SIGTERM still ends the program with 0"
