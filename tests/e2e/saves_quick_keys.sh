# Taps without a hold, as a macro key or an automation tool sends them: one tap of
# Ctrl+Shift+F10 saves exactly one replay, two taps of Ctrl+Shift+F9 3 s apart start and
# stop a recording, and a tap while another client grabs the keyboard still saves.
. "$(dirname "$0")/lib_saves.sh"

start_desktop
write_config 10
start_host
wait_prefix "host: capture " 30 >/dev/null || exit 1
sleep 12

tap() {
    echo "$(date +%T.%N) $*" >>"$WORK/presses"
    xdotool "$@"
}

tap key ctrl+shift+F10
file=$(wait_saved 1 5) || exit 1
[ -f "$file" ] || fail "$file missing"
check_decodes "$file"
# Anything a tap could wrongly fire again would have come by now.
sleep 3
[ "$(grep -c '^status: Сохранено: ' "$ERR")" -eq 1 ] || fail "one tap saved more than once"

tap key ctrl+shift+F9 sleep 3 key ctrl+shift+F9
wait_line 'toast Info: Запись началась' 5
status=$(wait_prefix "status: Запись сохранена: " 20) || exit 1
record=${status#status: Запись сохранена: }
[ -f "$record" ] || fail "$record missing"
# The stop takes effect 0.4 s after the second tap.
check_duration "$record" 3.4 1
check_decodes "$record"

"$BIN/fixtures/test_window" --title Grabber --size 200x100 --grab-keyboard >"$WORK/grabber" 2>&1 &
PIDS+=($!)
for i in $(seq 100); do grep -qx grabbed "$WORK/grabber" && break; sleep 0.1; done
grep -qx grabbed "$WORK/grabber" || fail "the grabbing client did not grab the keyboard"
tap key ctrl+shift+F10
second=$(wait_saved 2 5) || exit 1
[ "$second" != "$file" ] || fail "the tap during the grab saved no new file"
check_decodes "$second"
sleep 2
[ "$(grep -c '^status: Сохранено: ' "$ERR")" -eq 2 ] || fail "expected exactly two replays"
[ "$(find "$OUT/Replays" -name '*.mp4' | wc -l)" -eq 2 ] || fail "expected two replay files"
check_no_part
send quit
wait_line "host: quit" 10
echo PASS
