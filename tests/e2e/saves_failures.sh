# Failing joins: an ffmpeg wrapper first on PATH refuses or kills the join while a
# flag file says so. Each failure is reported in Russian with the failure tone, leaves
# no partial file, and the span it lost is saved by the next press. Then a capture
# whose FFmpeg runs but never writes a segment has nothing to save.
. "$(dirname "$0")/lib_saves.sh"

FLAG=$WORK/join-fault
mkdir -p "$WORK/bin"
cat >"$WORK/bin/ffmpeg" <<WRAPPER
#!/bin/sh
# Joins read a list through concat; the capture never does. The capture grabs the
# screen; "idle" makes it a process that runs without writing anything.
case " \$* " in
    *concat*)
        case "\$(cat "$FLAG" 2>/dev/null)" in
            refuse) echo "join refused by test" >&2; exit 1 ;;
            kill) kill -9 \$\$ ;;
        esac ;;
    *x11grab*)
        [ "\$(cat "$FLAG" 2>/dev/null)" = idle ] && exec sleep 120 ;;
esac
exec /usr/bin/ffmpeg "\$@"
WRAPPER
chmod +x "$WORK/bin/ffmpeg"
export PATH=$WORK/bin:$PATH

start_desktop
write_config 10
start_host
wait_prefix "host: capture " 30 >/dev/null || exit 1
sleep 13

echo refuse >"$FLAG"
press ctrl+shift+F10
wait_line 'toast Error: Повтор не сохранён\njoin refused by test' 5
wait_line 'status: Не удалось сохранить: join refused by test' 3
wait_line 'tone: failure' 3
check_no_part

sleep 1.5
echo kill >"$FLAG"
press ctrl+shift+F10
wait_line 'toast Error: Повтор не сохранён\nошибка ffmpeg' 5
wait_line 'status: Не удалось сохранить: ошибка ffmpeg' 3
wait_line 'tone: failure' 3 2
check_no_part
[ -z "$(find "$OUT" -name '*.mp4')" ] || fail "a failed save left a file: $(find "$OUT" -name '*.mp4')"

# Without the fault the next press saves the whole ring again, not the 1.5 s since
# the last failed press.
sleep 1.5
rm -f "$FLAG"
press ctrl+shift+F10
status=$(wait_prefix "status: Сохранено: " 5) || exit 1
file=${status#status: Сохранено: }
check_duration "$file" 10 0.5
check_decodes "$file"
check_no_part

echo idle >"$FLAG"
send restart
wait_prefix_count "host: capture " 2 20
sleep 2
press ctrl+shift+F10
wait_line 'status: Не удалось сохранить: с прошлого сохранения ничего не записано' 8
wait_line 'toast Error: Повтор не сохранён\nс прошлого сохранения ничего не записано' 3
check_no_part
send quit
wait_line "host: quit" 10
echo PASS
