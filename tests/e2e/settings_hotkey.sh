#!/usr/bin/env bash
# Re-assigning the replay shortcut in the settings by pressing it: the recording
# shortcut's key is refused with one warning and changes nothing; Ctrl+Shift+F7 is
# stored in config.json and then saves a replay.
source "$(dirname "$0")/lib_program.sh"
source "$(dirname "$0")/lib_ui.sh"
source "$(dirname "$0")/lib_frame.sh"
KESTRAVA=$BIN/fixtures/update_host
start_x
seed_config "\"out_dir\": \"$OUT\", \"system_audio\": false"
start_shown
[ -n "$(capture_pid 30)" ] || fail "no capture FFmpeg at start"
focus_window "$W"

click_item "Настройки"
click_item "Горячие клавиши"
click_item "Изменить" 0
wait_until 5 has_item "Нажмите клавишу или сочетание. Esc отменит" ||
    fail "the replay row does not wait for a key"
config_before=$(sha256sum <"$DATA/config.json")

# The recording shortcut's key: one warning, the capture goes on, nothing stored.
toast='toast warning F9 уже занята\nВыберите другую клавишу'
xdotool keydown ctrl shift F9 sleep 0.3 keyup F9 shift ctrl
wait_until 5 grep -qF "$toast" "$WORK/kestrava.log" || fail "no warning for F9"
sleep 1
[ "$(grep -cF "$toast" "$WORK/kestrava.log")" = 1 ] || fail "more than one warning for F9"
has_item "Нажмите клавишу или сочетание. Esc отменит" || fail "the capture ended on a taken key"
[ "$(sha256sum <"$DATA/config.json")" = "$config_before" ] || fail "the taken key changed config.json"
[ -z "$(find "$OUT/.cache/record" -mindepth 1 2>/dev/null)" ] ||
    fail "Ctrl+Shift+F9 started a recording during the capture"
pass "F9 is refused with one warning"

# The window reads the keys down at each pass, so the press lasts as long as a
# person's would (a busy machine may draw a pass only every 100 ms or so).
xdotool keydown ctrl shift F7 sleep 0.3 keyup F7 shift ctrl
stored() {
    grep -q '"hk_key": 118' "$DATA/config.json" && grep -q '"hk_ctrl": true' "$DATA/config.json" &&
        grep -q '"hk_shift": true' "$DATA/config.json" && grep -q '"hk_alt": false' "$DATA/config.json"
}
# The settings are saved at the next quiet moment.
wait_until 15 stored || fail "config.json does not hold Ctrl+Shift+F7: $(cat "$DATA/config.json")"
pass "Ctrl+Shift+F7 is stored"

sleep 3
tap ctrl+shift+F7
replay() { find "$OUT/Replays" -name '*.mp4' 2>/dev/null | head -n1; }
wait_until 30 sh -c "[ -n \"\$(find '$OUT/Replays' -name '*.mp4' 2>/dev/null)\" ]" ||
    fail "Ctrl+Shift+F7 saved no replay"
file=$(replay)
duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$file")
awk -v d="$duration" 'BEGIN { exit !(d >= 1) }' || fail "the replay lasts $duration s"
pass "Ctrl+Shift+F7 saves a replay of $duration s"

kill -TERM "$KPID"
wait_exit 30
[ "$EXIT_CODE" = 0 ] || fail "SIGTERM exit: $EXIT_CODE"
