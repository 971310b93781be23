# A recording whose join fails keeps its pieces and says where they are; the next
# start turns them into a file.
. "$(dirname "$0")/lib_saves.sh"

FLAG=$WORK/join-fault
mkdir -p "$WORK/bin"
cat >"$WORK/bin/ffmpeg" <<WRAPPER
#!/bin/sh
# Joins read a list through concat; the capture never does.
case " \$* " in
    *concat*)
        if [ "\$(cat "$FLAG" 2>/dev/null)" = refuse ]; then
            echo "join refused by test" >&2
            exit 1
        fi ;;
esac
exec /usr/bin/ffmpeg "\$@"
WRAPPER
chmod +x "$WORK/bin/ffmpeg"
export PATH=$WORK/bin:$PATH

start_desktop
write_config 10
start_host
wait_prefix "host: capture " 30 >/dev/null || exit 1
sleep 1

press ctrl+shift+F9
wait_line 'toast Info: Запись началась' 3
sleep 7
echo refuse >"$FLAG"
press ctrl+shift+F9
line=$(wait_prefix 'toast Error: ' 20) || exit 1
work=${line##*; куски записи остались в }
case "$line" in
    *"join refused by test; куски записи остались в $OUT/.cache/record/"*) ;;
    *) fail "unexpected failure toast: $line" ;;
esac
wait_line 'tone: failure' 3
[ -d "$work" ] || fail "work folder $work is gone"
[ -z "$(find "$OUT" -name '*.mp4')" ] || fail "a failed join left a file"
check_no_part
send quit
wait_line "host: quit" 10
exec 4>&-
wait "$HOST_PID" 2>/dev/null
HOST_PID=

rm -f "$FLAG"
start_host
wait_line 'toast Success: Прерванная запись восстановлена\nОна в разделе «Записи»' 20
[ -e "$work" ] && fail "work folder $work left after recovery"
file=$(find "$OUT/Recordings" -name 'record_*.mp4')
[ -n "$file" ] || fail "no recovered recording"
check_decodes "$file"
check_no_part
send quit
wait_line "host: quit" 10
echo PASS
