#!/usr/bin/env bash
# The player's upload panel in the whole program, linked to the stand-in for Google:
# a replay opened from its tile, "На YouTube" opens the panel with the upload form,
# "Загрузить" shows the upload's progress label while the stand-in holds its final
# answer, then the processing hint once the video is on the channel; the header then
# offers the video's watch link.
source "$(dirname "$0")/lib_program.sh"
source "$(dirname "$0")/lib_ui.sh"
source "$(dirname "$0")/lib_frame.sh"
source "$(dirname "$0")/lib_library.sh"
source "$(dirname "$0")/lib_player.sh"
source "$(dirname "$0")/lib_google.sh"
REFRESH=rt-e2e-player
CHANNEL=UCe2eplayer
CHANNEL_TITLE="Канал проверки"
SHORT_NAME=replay_${TODAY}_10-00-00.mp4
SHORT=$REPLAYS/${TODAY:0:7}/$SHORT_NAME
PROCESSING="YouTube ещё несколько минут обрабатывает видео после загрузки."

# A text item of the log that begins with PREFIX.
has_text_starting() {  # PREFIX
    grep -qaF -- "item text $1" "$ITEM_LOG"
}

make_fixture
start_x
seed_library_config
"$BIN/fixtures/write_account" "$DATA/youtube.dat" "$REFRESH" "$CHANNEL" "$CHANNEL_TITLE" ||
    fail "write_account failed"
start_google --hold-final
start_shown --youtube-base "$GBASE" --youtube-ca "$GCA"
focus_window "$W"

open_tile "$SHORT_NAME"
click_item "На YouTube"
wait_until 10 has_item "Загрузить" || fail "no upload form after \"На YouTube\""
has_text_starting "Загрузка на канал «$CHANNEL_TITLE»" || fail "the form names no channel"
click_item "Загрузить"
wait_until 60 test -e "$GOOGLE/release-final.waiting" || fail "the upload did not reach its end"
stir_pointer
wait_until 10 has_text_starting "Загружаю на канал «$CHANNEL_TITLE»… " ||
    fail "no progress label while uploading"
pass "\"Загрузить\" shows the progress label"
ui_shot cloud_player_uploading

touch "$GOOGLE/release-final"
wait_until 60 has_item "$PROCESSING" || fail "no processing hint after the upload"
wait_until 10 has_item "yt_watch" || fail "the header offers no watch link"
pass "the uploaded file shows the processing hint and the header's watch link"
ui_shot cloud_player_uploaded

[ "$(getfattr --absolute-names -n user.lanternal.youtube --only-values "$SHORT" | cut -f2)" = \
    "$CHANNEL" ] || fail "the upload's tag on $SHORT"
stop_kestrava
stop_google
pass "the file carries the channel's tag"
