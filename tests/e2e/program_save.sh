#!/usr/bin/env bash
# The tray's "Сохранить повтор" writes a replay; "Выход" during a save waits for it.
source "$(dirname "$0")/lib_program.sh"
start_x
start_watcher
media=$WORK/media
seed_config "\"out_dir\": \"$media\""

replays() { find "$media/Replays" -name 'replay_*.mp4' 2>/dev/null | sort; }
parts() { find "$media" -name '*.part' 2>/dev/null; }
replay_count() { replays | wc -l; }
has_replays() { [ "$(replay_count)" -ge "$1" ]; }

start_kestrava --tray
wait_until 10 test -s "$WORK/sni" || fail "no tray item"
capture_ffmpeg >/dev/null
sleep 8
# A busy machine may start FFmpeg late: save once a first segment is complete.
wait_until 60 sh -c "ls '$media'/.cache/buffer/*/seg0001.* >/dev/null 2>&1" ||
    fail "no segment written"
sni click "Сохранить повтор"
wait_until 60 has_replays 1 || fail "no replay after Сохранить повтор"
wait_until 10 sh -c "[ -z \"\$(find '$media' -name '*.part')\" ]" || fail "a .part file stayed"
file=$(replays | head -n1)
[[ $file == "$media/Replays/$(date +%Y-%m)/replay_"* ]] || fail "replay at $file"
codec=$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 "$file")
length=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$file")
[ "$codec" = h264 ] || fail "replay codec $codec"
awk -v d="$length" 'BEGIN { exit !(d >= 4) }' || fail "replay of $length s"
pass "Сохранить повтор: $(basename "$file"), h264, $length s"

# Quit right after a save request: the process ends once the file is final.
sleep 6
ffs=$(ffmpeg_children | tr '\n' ' ')
sni click "Сохранить повтор"
sni click "Выход"
file_at= end_at=
until ended; do
    now=$(date +%s%N)
    if [ -z "$file_at" ] && has_replays 2; then file_at=$now; fi
    [ $(((now - ${file_at:-$now}) / 1000000)) -lt 5000 ] || break
    sleep 0.02
done
end_at=$(date +%s%N)
wait_exit 60
[ "$EXIT_CODE" = 0 ] || fail "Выход during a save: exit $EXIT_CODE"
[ -n "$file_at" ] || has_replays 2 || fail "the program ended before the replay was written"
[ -n "$file_at" ] || file_at=$end_at
[ $(((end_at - file_at) / 1000000)) -le 1000 ] ||
    fail "the program ended $(((end_at - file_at) / 1000000)) ms after the replay"
[ -z "$(parts)" ] || fail "left $(parts)"
for ff in $ffs; do gone "$ff" || fail "FFmpeg $ff left"; done
pass "Выход during a save ends with 0 within 1 s of the final file"
