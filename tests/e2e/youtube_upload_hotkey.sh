#!/usr/bin/env bash
# Ctrl+Shift+F11 saves a replay and uploads it to the stand-in for Google: the toasts
# in order, the replay recorded in youtube_videos.json and youtube_cloud.json and in
# its tag, and the stand-in's assembled file equal to the replay. Three runs: plain,
# with the body transfer dropped once, and "Выход" while the stand-in holds the final
# answer (the program waits for it and ends with 0).
source "$(dirname "$0")/lib_program.sh"
source "$(dirname "$0")/lib_google.sh"
KESTRAVA=$BIN/fixtures/update_host
REFRESH=rt-e2e-upload
CHANNEL=UCe2e
start_x
start_watcher
media=$WORK/media
seed_config "\"out_dir\": \"$media\""
"$BIN/fixtures/write_account" "$DATA/youtube.dat" "$REFRESH" "$CHANNEL" ||
    fail "write_account failed"

toasts() { grep -a '^toast ' "$WORK/kestrava.log" | cut -d' ' -f3- || true; }
has_toast() { grep -qaF -- " $1" "$WORK/kestrava.log"; }
replays() { find "$media/Replays" -name 'replay_*.mp4' 2>/dev/null | sort || true; }

# One run: start, wait for the capture, press the upload combination and wait for
# the upload's end (or, with a hold, quit while held). Checks the records and bytes.
run_once() {  # NAME [fake_google.py options]
    local name=$1
    shift
    start_google "$@"
    : >"$WORK/kestrava.log"
    local before
    before=$(replays | wc -l)
    start_kestrava --tray --youtube-base "$GBASE" --youtube-ca "$GCA"
    wait_until 10 test -s "$WORK/sni" || fail "$name: no tray item"
    wait_until 60 sh -c "ls '$media'/.cache/buffer/*/seg0002.* >/dev/null 2>&1" ||
        fail "$name: no segment written"
    xdotool key ctrl+shift+F11
    wait_until 60 sh -c "[ \$(find '$media/Replays' -name 'replay_*.mp4' | wc -l) -gt $before ]" ||
        fail "$name: no replay"
    local file
    file=$(replays | tail -n1)
    if [ "$name" = quit ]; then
        wait_until 60 test -e "$GOOGLE/release-final.waiting" || fail "quit: the answer was not held"
        sni click "Выход"
        wait_until 20 has_toast 'Жду ответа YouTube\nЗагрузка почти закончена' ||
            fail "quit: no waiting toast"
        ended && fail "quit: ended before the answer"
        touch "$GOOGLE/release-final"
        wait_exit 60
        [ "$EXIT_CODE" = 0 ] || fail "quit: exit $EXIT_CODE"
    else
        wait_until 120 has_toast 'Ролик загружен на YouTube\nСсылка — в галерее' ||
            fail "$name: no upload toast"
    fi
    local order
    order=$(toasts | grep -E '^(Повтор сохранён|Загружаю на YouTube|Ролик загружен на YouTube)' |
        sed 's/\\n.*//' | tr '\n' '|')
    if [ "$name" != quit ]; then
        [ "$order" = "Повтор сохранён|Загружаю на YouTube|Ролик загружен на YouTube|" ] ||
            fail "$name: toasts out of order: $order"
        sni click "Выход"
        wait_exit 60
        [ "$EXIT_CODE" = 0 ] || fail "$name: exit $EXIT_CODE"
    fi
    local sid id
    sid=$(ls "$GOOGLE/uploads" | sed -n 's/\.bin$//p' | tail -n1)
    cmp -s "$file" "$GOOGLE/uploads/$sid.bin" || fail "$name: the stand-in's file differs from $file"
    id=$(printf 'vid%08d' "${sid#s}")
    $PYTHON - "$DATA" "$file" "$id" "$CHANNEL" <<'PY' || fail "$name: records"
import json, os, sys
data, path, video, channel = sys.argv[1:]
videos = json.load(open(os.path.join(data, "youtube_videos.json"), encoding="utf-8"))
assert videos[path]["id"] == video, videos
cloud = json.load(open(os.path.join(data, "youtube_cloud.json"), encoding="utf-8"))
assert cloud[video] == channel, cloud
PY
    [ "$(getfattr --absolute-names -n user.lanternal.youtube --only-values "$file")" = "$id	$CHANNEL" ] ||
        fail "$name: the tag of $file"
    if [ "$name" = dropped ]; then
        # The drop really happened: the body went in two transfers, the second resumed.
        $PYTHON - "$GOOGLE/log.jsonl" <<'PY' || fail "dropped: no resumed transfer"
import json, sys
bodies = [e for e in map(json.loads, open(sys.argv[1], encoding="utf-8"))
          if e["method"] == "PUT" and e["path"].startswith("/upload/session/")
          and not e["headers"].get("content-range", "").startswith("bytes */")]
assert len(bodies) == 2, bodies
assert "content-range" not in bodies[0]["headers"], bodies[0]
assert bodies[1]["headers"]["content-range"].startswith("bytes 16384-"), bodies[1]
PY
    fi
    stop_google
    pass "$name: $(basename "$file") uploaded as $id"
}

run_once plain
run_once dropped --drop-after 16384
run_once quit --hold-final
