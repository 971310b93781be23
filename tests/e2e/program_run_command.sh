#!/usr/bin/env bash
# The README's run command installs what is missing, builds and starts the program,
# whose window then comes up as on any start.
source "$(dirname "$0")/lib_program.sh"
start_x
start_watcher

"$ROOT/scripts/run.sh" >>"$WORK/kestrava.log" 2>&1 &
KPID=$!  # run.sh ends by becoming the program
PIDS+=("$KPID")
wait_until 1500 has_main_window || fail "no main window from scripts/run.sh"
W=$(main_window)
wait_until 20 viewable "$W" || fail "the window did not become viewable"
wait_until 5 maximised "$W" || fail "the window is not maximised"
pass "scripts/run.sh starts the program with its window"
kill -TERM "$KPID"
wait_exit 5
[ "$EXIT_CODE" = 0 ] || fail "SIGTERM exit: $EXIT_CODE"
