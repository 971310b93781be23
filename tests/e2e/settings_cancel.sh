#!/usr/bin/env bash
# "Отменить" takes the running capture's values back: with config.json in the
# program's own full form, a changed frame rate is saved, then "Отменить" brings
# the file back byte for byte within 2 s, the capture keeps its FFmpeg and the
# footer goes.
source "$(dirname "$0")/lib_settings.sh"

start_x
seed_config "\"out_dir\": \"$OUT\", \"toasts\": false, \"fps\": 60"
# One run writes the file in the program's own form at its end.
start_shown
stop_kestrava
before=$(sha256sum <"$DATA/config.json")
config_is fps 60 || fail "the full form lost the frame rate: $(config_value fps)"

start_shown
pid=$(capture_pid 30)
[ -n "$pid" ] || fail "no capture"
click_item "Настройки"
choose fps "30 кадров/с"
wait_until 10 config_is fps 30 || fail "the edit was not saved: fps $(config_value fps)"
wait_until 10 has_item "Отменить" || fail "no footer after the edit"
click_item "Отменить"
same_file() { [ "$(sha256sum <"$DATA/config.json")" = "$before" ]; }
wait_until 2 same_file || fail "config.json differs after Отменить: $(cat "$DATA/config.json")"
stir_pointer
not_in_last_pass "Отменить" || fail "the footer is still shown"
[ "$(capture_pid 1)" = "$pid" ] || fail "the capture was restarted"
pass "cancelled: config.json as before, the same FFmpeg ($pid), no footer"
stop_kestrava
