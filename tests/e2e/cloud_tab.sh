#!/usr/bin/env bash
# The Cloud tab in the whole program against the stand-in for Google: the sidebar's
# "Облако" shows the channel's three videos within 10 s, newest first; "Смотреть" hands
# exactly the video's short watch link to the desktop's default https handler (a
# recorder registered in the run's own XDG folders); a rename typed into its dialog
# reaches the stand-in as the PUT and the row shows it; a delete confirmed in its
# dialog removes the row.
source "$(dirname "$0")/lib_program.sh"
source "$(dirname "$0")/lib_ui.sh"
source "$(dirname "$0")/lib_library.sh"
source "$(dirname "$0")/lib_frame.sh"
REFRESH=rt-e2e-cloud
CHANNEL=UCe2ecloud

# The recorder: the default handler of https addresses.
export XDG_DATA_DIRS=/usr/share XDG_CONFIG_DIRS=$WORK/etc
OPENED=$WORK/opened.log
mkdir -p "$XDG_DATA_HOME/applications"
printf '#!/bin/sh\nfor a in "$@"; do printf "%%s\\n" "$a" >>"%s"; done\n' "$OPENED" >"$WORK/browser.sh"
chmod +x "$WORK/browser.sh"
printf '[Desktop Entry]\nType=Application\nName=Test browser\nExec=%s %%u\nMimeType=x-scheme-handler/https;\n' \
    "$WORK/browser.sh" >"$XDG_DATA_HOME/applications/kestrava-test-browser.desktop"
printf '[Default Applications]\nx-scheme-handler/https=kestrava-test-browser.desktop\n' \
    >"$XDG_CONFIG_HOME/mimeapps.list"

# The stand-in with a table of three videos and their 320×180 thumbnails.
GOOGLE=$(mktemp -d /tmp/kestrava-test.XXXXXX)
cleanup_google() { rm -rf "$GOOGLE"; }
video() {  # ID TITLE STAMP DURATION PRIVACY
    mkdir -p "$GOOGLE/files/vi/$1"
    ffmpeg -v error -y -f lavfi -i "color=c=0x3a7bd5:s=320x180" -frames:v 1 \
        "$GOOGLE/files/vi/$1/mqdefault.jpg" || fail "no thumbnail for $1"
    printf '{"id": "%s", "snippet": {"title": "%s", "publishedAt": "%s", "thumbnails": {"medium": {"url": "{base}/vi/%s/mqdefault.jpg"}}}, "contentDetails": {"duration": "%s"}, "status": {"privacyStatus": "%s"}}' \
        "$1" "$2" "$3" "$1" "$4" "$5"
}
{
    echo "["
    video vidOld "Старый ролик" 2024-01-05T10:00:00Z PT45S public
    echo ","
    video vidNew "Свежий ролик" 2024-03-15T10:20:30Z PT4M5S unlisted
    echo ","
    video vidMid "Средний ролик" 2024-02-01T08:00:00Z PT1H2M3S private
    echo "]"
} >"$GOOGLE/videos.json"
$PYTHON "$ROOT/tests/tools/fake_google.py" "$GOOGLE" --lifetime 600 --refresh-token "$REFRESH" \
    --channel-id "$CHANNEL" >"$GOOGLE/started" 2>"$WORK/google.log" &
PIDS+=($!)
wait_until 60 sh -c "[ \$(wc -l <'$GOOGLE/started') -ge 2 ]" || fail "the stand-in did not start"
GBASE=https://127.0.0.1:$(sed -n 1p "$GOOGLE/started")
GCA=$(sed -n 2p "$GOOGLE/started")

# The linked channel and the index of its uploads.
mkdir -p "$OUT"
seed_library_config
"$BIN/fixtures/write_account" "$DATA/youtube.dat" "$REFRESH" "$CHANNEL" "Канал E2E" ||
    fail "write_account failed"
printf '{"vidOld": "%s", "vidNew": "%s", "vidMid": "%s"}\n' "$CHANNEL" "$CHANNEL" "$CHANNEL" \
    >"$DATA/youtube_cloud.json"

# The stand-in's requests of a method and path, one a line.
requests() {  # METHOD PATH
    $PYTHON - "$GOOGLE/log.jsonl" "$1" "$2" <<'PY'
import json, sys
for line in open(sys.argv[1], encoding="utf-8"):
    e = json.loads(line)
    if e["method"] == sys.argv[2] and e["path"] == sys.argv[3]:
        print(e.get("query", ""))
PY
}
# The y of the first item labelled LABEL in the latest pass that has one.
item_top() { item_rect "$1" | cut -d' ' -f2; }

start_x
start_shown --youtube-base "$GBASE" --youtube-ca "$GCA"
wait_until 10 has_item "Облако" || fail "no Cloud entry in the sidebar"
click_item "Облако"
wait_until 10 has_item "Старый ролик" || fail "no rows within 10 s of the click"
has_item "3 шт. на канале «Канал E2E»" || fail "no count line"
new=$(item_top "Свежий ролик") mid=$(item_top "Средний ролик") old=$(item_top "Старый ролик")
[ "$new" -lt "$mid" ] && [ "$mid" -lt "$old" ] || fail "rows not newest first: $new $mid $old"
[ "$(requests GET /youtube/v3/videos | wc -l)" = 1 ] || fail "not one list request"
pass "three rows, newest first"
ui_shot cloud_tab_rows

click_item "Смотреть" 0
wait_until 10 test -s "$OPENED" || fail "the https handler was not started"
sleep 1
[ "$(cat "$OPENED")" = "https://youtu.be/vidNew" ] || fail "the handler got \"$(cat "$OPENED")\""
pass "Смотреть opens exactly https://youtu.be/vidNew"

click_item "Переименовать" 1
wait_until 10 has_item "Название на YouTube" || fail "no rename dialog"
sleep 0.5
click_item title_field
sleep 0.5
# Emptied key by key: a Ctrl+A sent to the window can arrive without its Ctrl on a
# busy display, which would keep the old title in front of the typed one.
xdotool key --window "$W" --delay 30 End $(printf 'BackSpace %.0s' $(seq 20))
xdotool type --window "$W" --delay 30 "Renamed by the test"
sleep 0.5
xdotool key --window "$W" Return
wait_until 20 sh -c "grep -q 'Renamed by the test' '$GOOGLE/log.jsonl'" ||
    fail "no rename reached the stand-in"
grep 'Renamed by the test' "$GOOGLE/log.jsonl" | grep -q '"PUT"' || fail "the rename was not a PUT"
grep 'Renamed by the test' "$GOOGLE/log.jsonl" | grep -q 'vidMid' || fail "the PUT was not for vidMid"
wait_until 10 has_item "Renamed by the test" || fail "the row does not show the new title"
pass "the typed title reached the stand-in and the row"

click_item "Удалить" 2
wait_until 10 has_item "Удалить с YouTube" || fail "no delete dialog"
sleep 0.5
click_item "Удалить с YouTube"
deleted() { [ -n "$(requests DELETE /youtube/v3/videos)" ]; }
wait_until 20 deleted || fail "no DELETE reached the stand-in"
requests DELETE /youtube/v3/videos | grep -q vidOld || fail "the DELETE was not for vidOld"
stir_pointer
wait_until 10 not_in_last_pass "Старый ролик" || fail "the deleted row stays"
has_item "2 шт. на канале «Канал E2E»" || fail "the count line does not say 2"
pass "the deleted row is gone"

stop_kestrava
cleanup_google
