#!/usr/bin/env bash
# "Применить" restarts the capture with the edited settings: the frame rate from
# "60 кадров/с" to "30 кадров/с" and the codec to "H.264, NVIDIA", then "Применить".
# Within 5 s the newest capture runs with them, config.json holds them and the new
# ring has its first segment.
source "$(dirname "$0")/lib_settings.sh"

start_x
seed_config "\"out_dir\": \"$OUT\", \"toasts\": false, \"fps\": 60"
start_shown
old=$(capture_pid 30)
[ -n "$old" ] || fail "no capture at start"
wait_until 30 sh -c "[ -n \"\$(find '$OUT/.cache/buffer' -name seg0000.ts 2>/dev/null)\" ]" ||
    fail "the first ring has no segment"
rings_before=$(rings_with_first_segment)

click_item "Настройки"
choose fps "30 кадров/с"
choose codec "H.264, NVIDIA"
wait_until 10 has_item "Применить" || fail "no footer after the edits"
click_item "Применить"
applied=$(date +%s%N)

args_ok() {
    local a
    a=$(last_capture_args)
    [[ " $a " == *" -framerate 30 "* && " $a " == *" -c:v h264_nvenc "* ]]
}
new_ring() { [ -n "$(comm -13 <(echo "$rings_before") <(rings_with_first_segment))" ]; }
wait_until 5 args_ok || fail "the newest capture runs with: $(last_capture_args)"
wait_until 5 config_is fps 30 || fail "config.json fps is $(config_value fps)"
wait_until 5 config_is codec '"h264_nvenc"' || fail "config.json codec is $(config_value codec)"
wait_until 5 new_ring || fail "the new ring has no seg0000.ts"
took=$((($(date +%s%N) - applied) / 1000000))
[ "$took" -le 5000 ] || fail "the new capture took ${took} ms"
pass "applied: 30 fps with h264_nvenc, saved, new ring written (${took} ms)"
stop_kestrava
