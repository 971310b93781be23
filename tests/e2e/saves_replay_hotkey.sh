# Replay by hotkey: Ctrl+Shift+F10 saves the ring's length with the game's name, a
# second press within a second is refused, and Ctrl+Shift+F11 saves and then hands
# the file to the upload start.
. "$(dirname "$0")/lib_saves.sh"

start_desktop
write_config 10
start_host
wait_prefix "host: capture " 30 >/dev/null || exit 1
sleep 15

# A second press 0.5 s later ends within a second of the first save's end: refused.
press_twice ctrl+shift+F10 0.5
first_press=$PRESSED_AT
status=$(wait_prefix "status: Сохранено: " 3) || exit 1
file=${status#status: Сохранено: }
case "$file" in
    "$OUT/Replays/$MONTH/replay_"[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]_[0-9][0-9]-[0-9][0-9]-[0-9][0-9].mp4) ;;
    *) fail "unexpected replay path $file" ;;
esac
[ -f "$file" ] || fail "$file missing"
check_duration "$file" 10 0.5
check_decodes "$file"
check_game_xattr "$file"
wait_line 'toast Success: Повтор сохранён\nДлительность: 0:10' 1
wait_line 'tone: success' 1
check_no_part

wait_line 'status: Не удалось сохранить: с прошлого сохранения прошло меньше секунды' 3

# The upload combination: the success toast, the upload's answer, then the status.
sleep 3
lines_before=$(wc -l <"$ERR")
upload_press=$(date +%s.%N)
press ctrl+shift+F11
wait_line 'toast Warning: YouTube не подключён\nПодключите канал на странице «Облако»' 5
# The upload's own status line: the second "Сохранено" of the run.
wait_prefix_count "status: Сохранено: " 2 5 || exit 1
order=$(tail -n +"$((lines_before + 1))" "$ERR" |
    grep -oE '^(toast Success: Повтор|toast Warning: YouTube|status: Сохранено)' | tr '\n' '|')
case "$order" in
    "toast Success: Повтор|toast Warning: YouTube|status: Сохранено|") ;;
    *) fail "upload lines out of order: $order" ;;
esac
[ "$(find "$OUT/Replays" -name '*.mp4' | wc -l)" -eq 2 ] || fail "expected two replays"
# The second file starts where the first ended: it covers the time between the presses.
second=$(grep '^status: Сохранено: ' "$ERR" | tail -n1)
second=${second#status: Сохранено: }
[ "$second" != "$file" ] || fail "the upload press saved no new file"
check_duration "$second" "$(awk -v a="$first_press" -v b="$upload_press" 'BEGIN { print b - a }')" 0.5
check_decodes "$second"
check_no_part
send quit
wait_line "host: quit" 10
echo PASS
