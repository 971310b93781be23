#!/usr/bin/env bash
# A replay being written as ".part" gets no tile while a scan runs over it; once it is
# finished and renamed, its tile appears within 35 s.
source "$(dirname "$0")/lib_program.sh"
source "$(dirname "$0")/lib_ui.sh"
source "$(dirname "$0")/lib_library.sh"
NAME=replay_${TODAY}_11-30-00.mp4
FILE=$REPLAYS/${TODAY:0:7}/$NAME

make_fixture
start_x
seed_library_config
start_shown
wait_until 30 has_item "replay_${TODAY}_10-00-00.mp4" || fail "the first scan was not applied"

# Written at its own pace for longer than the 30 s between scans.
ffmpeg -nostdin -v error -y -threads 1 -re \
    -f lavfi -i "testsrc2=size=320x180:rate=30:duration=32" \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p -f mp4 "$FILE.part" </dev/null &
writer=$!
PIDS+=("$writer")
wait "$writer" || fail "the writer failed"
! grep -q -F "item library_tile $NAME.part " "$ITEM_LOG" || fail "the .part has a tile"
pass "no tile for the .part while it was written"

mv "$FILE.part" "$FILE"
touch -d "$TODAY 11:30:00" "$FILE"
wait_until 35 has_item "$NAME" || fail "no tile for the finished replay within 35 s"
pass "the finished replay's tile appears"
stop_kestrava
