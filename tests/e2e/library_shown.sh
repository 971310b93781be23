#!/usr/bin/env bash
# The Replays tab, shown at start, makes a thumbnail file for each of its videos within
# 20 s: the video's length as a little-endian double, then a 384×216 JPEG; the damaged
# and the empty replay get none.
source "$(dirname "$0")/lib_program.sh"
source "$(dirname "$0")/lib_ui.sh"
source "$(dirname "$0")/lib_library.sh"
THUMBS=$OUT/.cache/thumbs/replays

make_fixture
start_x
seed_library_config
start_shown
wait_until 20 has_item "replay_${TODAY}_10-00-00.mp4" || fail "no tile for today's replay"

# The length a thumbnail file records (its first 8 bytes), as Python prints a float.
thumb_seconds() {
    $PYTHON -c 'import struct, sys; print(struct.unpack("<d", open(sys.argv[1], "rb").read(8))[0])' "$1"
}
# "codec width height" of what follows the first 8 bytes.
thumb_picture() {
    tail -c +9 "$1" >"$WORK/picture.jpg"
    ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 "$WORK/picture.jpg" |
        tr , ' '
}

# Newest first, as the page shows them; a tile's label is its lossy file name.
for case in "replay_${TODAY}_10-00-00 replay_${TODAY}_10-00-00 3.0" \
    "replay_${YESTERDAY}_21-30-00 replay_${YESTERDAY}_21-30-00 0.5" \
    $'replay_2024-03-08_10-00-00_\xff replay_2024-03-08_10-00-00_\uFFFD 1.5' \
    "replay_2024-03-05_18-05-07 replay_2024-03-05_18-05-07 65.0"; do
    read -r stem label want <<<"$case"
    scroll_to_tile "$label.mp4" || fail "no tile $label.mp4 after scrolling"
    thumb=$THUMBS/$stem.thumb
    wait_until 20 test -s "$thumb" || fail "no thumbnail $thumb within 20 s"
    got=$(thumb_seconds "$thumb")
    [ "$got" = "$want" ] || fail "$thumb records $got s, want $want"
    got=$(thumb_picture "$thumb")
    [ "$got" = "mjpeg 384 216" ] || fail "$thumb holds \"$got\", want a 384×216 JPEG"
    pass "$stem: $want s and a 384×216 JPEG"
done

# The damaged and the empty replay, drawn between the last two, have had their turn.
sleep 2
for stem in replay_2024-03-06_10-00-00 replay_2024-03-07_10-00-00; do
    has_item "$stem.mp4" || fail "the tile of $stem was never drawn"
    [ ! -e "$THUMBS/$stem.thumb" ] || fail "a thumbnail exists for $stem"
done
pass "no thumbnail for the damaged and the empty replay"
stop_kestrava
