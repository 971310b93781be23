# Crash recovery: a recording cut by killing the host becomes a file at the next
# start, under its work folder's stamp and without the game's name; the start also
# purges partial files older than its start and leaves newer ones.
. "$(dirname "$0")/lib_saves.sh"

start_desktop
write_config 10
start_host
wait_prefix "host: capture " 30 >/dev/null || exit 1
sleep 1

press ctrl+shift+F9
wait_line 'toast Info: Запись началась' 3
sleep 14
work=$(find "$OUT/.cache/record" -mindepth 1 -maxdepth 1 -type d)
[ -n "$work" ] && [ "$(echo "$work" | wc -l)" -eq 1 ] || fail "expected one work folder: $work"
kill -9 "$HOST_PID"
wait "$HOST_PID" 2>/dev/null
HOST_PID=
exec 4>&-

mkdir -p "$OUT/Replays/$MONTH"
touch -d '1 hour ago' "$OUT/Replays/$MONTH/old.part"
touch -d '1 hour' "$OUT/Replays/$MONTH/new.part"

start_host
wait_line 'toast Success: Прерванная запись восстановлена\nОна в разделе «Записи»' 20
stamp=$(basename "$work" | cut -c1-19)
file=$OUT/Recordings/${stamp:0:7}/record_$stamp.mp4
[ -f "$file" ] || fail "$file missing: $(find "$OUT/Recordings")"
check_decodes "$file"
d=$(duration "$file")
awk -v d="$d" 'BEGIN { exit !(d >= 5) }' || fail "$file lasts $d s"
getfattr -n user.lanternal.meta "$file" >/dev/null 2>&1 && fail "$file has a game value"
[ -e "$work" ] && fail "work folder $work left"
[ -e "$OUT/Replays/$MONTH/old.part" ] && fail "old partial file kept"
[ -e "$OUT/Replays/$MONTH/new.part" ] || fail "new partial file purged"
send quit
wait_line "host: quit" 10
echo PASS
