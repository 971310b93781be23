#!/usr/bin/env bash
# The Replays tab, shown at start, makes a thumbnail file for each of its videos within
# 20 s of its tile being shown: the video's length as a little-endian double, then a
# 384×216 JPEG; the damaged and the empty replay get none, and files the library does
# not list get no tile. The Clips and Recordings tabs do the same for theirs; the
# half-second replay shows its first frame and the portrait recording is pillarboxed.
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

# check_thumb <file> <seconds>: within 20 s the file records that length and a
# 384×216 JPEG.
check_thumb() {
    local got
    wait_until 20 test -s "$1" || fail "no thumbnail $1 within 20 s"
    got=$(thumb_seconds "$1")
    [ "$got" = "$2" ] || fail "$1 records $got s, want $2"
    got=$(thumb_picture "$1")
    [ "$got" = "mjpeg 384 216" ] || fail "$1 holds \"$got\", want a 384×216 JPEG"
}

# Newest first, as the page shows them; a tile's label is its lossy file name.
for case in "replay_${TODAY}_10-00-00 replay_${TODAY}_10-00-00 3.0" \
    "replay_${YESTERDAY}_21-30-00 replay_${YESTERDAY}_21-30-00 0.5" \
    $'replay_2024-03-08_10-00-00_\xff replay_2024-03-08_10-00-00_\uFFFD 1.5' \
    "replay_2024-03-05_18-05-07 replay_2024-03-05_18-05-07 65.0"; do
    read -r stem label want <<<"$case"
    scroll_to_tile "$label.mp4" || fail "no tile $label.mp4 after scrolling"
    check_thumb "$THUMBS/$stem.thumb" "$want"
    pass "$stem: $want s and a 384×216 JPEG"
done

# The half-second replay's picture is its first frame: much nearer to frame 0 than to
# its last frame (14), which differ by a mean of about 12 grey levels.
gray() {  # <video or picture> <frame> <raw output>
    ffmpeg -v error -y -i "$1" -vf "select=eq(n\,$2),scale=384:216" -frames:v 1 \
        -f rawvideo -pix_fmt gray "$3"
}
mean_difference() {  # <raw> <raw>
    $PYTHON -c 'import sys
a, b = (open(f, "rb").read() for f in sys.argv[1:3])
print(round(sum(abs(x - y) for x, y in zip(a, b)) / len(a)))' "$1" "$2"
}
short=$REPLAYS/${YESTERDAY:0:7}/replay_${YESTERDAY}_21-30-00.mp4
tail -c +9 "$THUMBS/replay_${YESTERDAY}_21-30-00.thumb" >"$WORK/short.jpg"
gray "$WORK/short.jpg" 0 "$WORK/thumb.gray"
gray "$short" 0 "$WORK/first.gray"
gray "$short" 14 "$WORK/last.gray"
first=$(mean_difference "$WORK/thumb.gray" "$WORK/first.gray")
last=$(mean_difference "$WORK/thumb.gray" "$WORK/last.gray")
[ $((first * 2)) -lt "$last" ] ||
    fail "the half-second replay's picture differs from frame 0 by $first, from frame 14 by $last"
pass "the half-second replay shows frame 0 ($first against $last)"

# The damaged and the empty replay, drawn between the last two, have had their turn.
sleep 2
for stem in replay_2024-03-06_10-00-00 replay_2024-03-07_10-00-00; do
    has_item "$stem.mp4" || fail "the tile of $stem was never drawn"
    [ ! -e "$THUMBS/$stem.thumb" ] || fail "a thumbnail exists for $stem"
done
pass "no thumbnail for the damaged and the empty replay"

# The oldest tile is the link's; below it there is nothing. No tile for a ".part", an
# upper-case extension, another file type, or a file one folder too deep or outside
# the kind folders (the deep and the outside files share the link's name).
scroll_to_tile replay_2020-01-01_00-00-00.mp4 || fail "no tile for the link"
for name in "replay_${TODAY}_11-00-00.mp4.part" replay_2024-03-05_18-05-07.MP4 notes.txt; do
    ! grep -q -F "item library_tile $name " "$ITEM_LOG" || fail "a tile is drawn for $name"
done
! has_item replay_2020-01-01_00-00-00.mp4 2 || fail "more than one tile for the 2020 name"
pass "no tiles for files the library does not list"

# The other kinds' tabs make theirs in their own folders.
for case in "Нарезки clips clip_2024-03-05_18-05-07 2.0" \
    "Записи records record_${TODAY}_09-00-00 4.0"; do
    read -r tab folder stem want <<<"$case"
    click_item "$tab" "$(item_index nav_item "$tab")"
    check_thumb "$OUT/.cache/thumbs/$folder/$stem.thumb" "$want"
    pass "$tab: $stem: $want s and a 384×216 JPEG"
done

# The portrait recording is pillarboxed: black columns at the left edge, the picture in
# the middle (mean grey levels of a 10-column band at each place).
tail -c +9 "$OUT/.cache/thumbs/records/record_${TODAY}_09-00-00.thumb" >"$WORK/portrait.jpg"
gray "$WORK/portrait.jpg" 0 "$WORK/portrait.gray"
read -r edge middle <<<"$($PYTHON -c 'import sys
p = open(sys.argv[1], "rb").read()
band = lambda x0: sum(p[y * 384 + x] for y in range(216) for x in range(x0, x0 + 10)) / 2160
print(round(band(0)), round(band(187)))' "$WORK/portrait.gray")"
[ "$edge" -lt 8 ] && [ "$middle" -gt 30 ] ||
    fail "the portrait recording's picture: edge $edge, middle $middle"
pass "the portrait recording is pillarboxed (edge $edge, middle $middle)"
stop_kestrava
