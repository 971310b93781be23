# A recording survives a capture restart: the part before it becomes a file without a
# second start toast, recording goes on in the new ring, and the stop saves the rest.
. "$(dirname "$0")/lib_saves.sh"

start_desktop
write_config 10
start_host
wait_prefix "host: capture " 30 >/dev/null || exit 1
sleep 1

press ctrl+shift+F9
wait_line 'toast Info: Запись началась' 3
sleep 6
send restart
wait_prefix 'toast Success: Запись сохранена' 20 >/dev/null || exit 1
for i in $(seq 100); do
    [ "$(grep -c '^host: capture ' "$ERR")" -ge 2 ] && break
    sleep 0.05
done
[ "$(grep -c '^host: capture ' "$ERR")" -ge 2 ] || fail "the capture did not start again"
sleep 6
press ctrl+shift+F9
for i in $(seq 400); do
    [ "$(grep -c '^toast Success: Запись сохранена' "$ERR")" -ge 2 ] && break
    sleep 0.05
done
[ "$(grep -c '^toast Success: Запись сохранена' "$ERR")" -eq 2 ] || fail "expected two saved toasts"
[ "$(grep -c '^toast Info: Запись началась' "$ERR")" -eq 1 ] || fail "expected one start toast"
grep -q 'Обычная запись прервана' "$ERR" && fail "the recording was reported as cut"

files=$(find "$OUT/Recordings" -name 'record_*.mp4' | sort)
[ "$(echo "$files" | wc -l)" -eq 2 ] || fail "expected two recordings: $files"
total=0
for f in $files; do
    check_decodes "$f"
    total=$(awk -v a="$total" -v b="$(duration "$f")" 'BEGIN { print a + b }')
done
# 6 s, the restart's gap and 6 s more, stopped 0.4 s after the press.
awk -v t="$total" 'BEGIN { exit !(t >= 11 && t <= 16) }' || fail "the parts last $total s"
left=$(find "$OUT/.cache/record" -mindepth 1 2>/dev/null)
[ -z "$left" ] || fail "work folder left: $left"
check_no_part
send quit
wait_line "host: quit" 10
echo PASS
