# Ordinary recording by hotkey: Ctrl+Shift+F9 starts it, a second press stops it,
# and the file lasts as long as the recording ran, with the game's name.
. "$(dirname "$0")/lib_saves.sh"

start_desktop
write_config 10
start_host
wait_prefix "host: capture " 30 >/dev/null || exit 1
sleep 2

press ctrl+shift+F9
wait_line 'toast Info: Запись началась' 3
sleep 10
press ctrl+shift+F9
status=$(wait_prefix "status: Запись сохранена: " 20) || exit 1
file=${status#status: Запись сохранена: }
case "$file" in
    "$OUT/Recordings/$MONTH/record_"*.mp4) ;;
    *) fail "unexpected recording path $file" ;;
esac
[ -f "$file" ] || fail "$file missing"
# The stop takes effect 0.4 s after the press: 10.5 s in all, shown rounded.
wait_prefix 'toast Success: Запись сохранена\\nДлительность: 0:1[01]$' 5 >/dev/null || exit 1
[ "$(grep -n -m1 -F 'toast Info: Запись началась' "$ERR" | cut -d: -f1)" -lt \
  "$(grep -n -m1 -F 'toast Success: Запись сохранена' "$ERR" | cut -d: -f1)" ] ||
    fail "the start toast does not come first"
check_duration "$file" 10.5 1
check_decodes "$file"
check_game_xattr "$file"
left=$(find "$OUT/.cache/record" -mindepth 1 2>/dev/null)
[ -z "$left" ] || fail "work folder left: $left"
check_no_part
send quit
wait_line "host: quit" 10
echo PASS
