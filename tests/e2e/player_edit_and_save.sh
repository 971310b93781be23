#!/usr/bin/env bash
# Editing in the player page of the whole program, opened from a library tile: the
# picture shows the first frame's number strip, Space plays the 440 Hz mix into the
# null sink, the mute button silences it and brings it back, a drag on the timeline
# from 10 s to 14 s and X cut that piece, Ctrl+S saves a 16 s clip without its frames,
# and "Открыть" on the notice opens the clip in the player.
source "$(dirname "$0")/lib_program.sh"
source "$(dirname "$0")/lib_ui.sh"
source "$(dirname "$0")/lib_frame.sh"
source "$(dirname "$0")/lib_library.sh"
source "$(dirname "$0")/lib_player.sh"
# The scenario media, made once into the build folder (bars.mp4: 20 s at 60 fps,
# each frame's number in a strip of 16 squares, 440 Hz on the mix track).
MEDIA=$BIN/player_media
bash "$ROOT/tests/player_e2e/make_fixtures.sh" "$MEDIA" || fail "the player media were not made"
SECONDS_LONG=20
NAME=replay_${TODAY}_12-00-00.mp4
VIDEO=$REPLAYS/${TODAY:0:7}/$NAME
mkdir -p "$(dirname "$VIDEO")"
cp "$MEDIA/bars.mp4" "$VIDEO"

# The peak level in dBFS of what the null sink plays over SECONDS, after FILTER.
sink_peak() {  # SECONDS [FILTER]
    ffmpeg -nostdin -v info -f pulse -i kestrava_null.monitor -t "$1" \
        -af "${2:+$2,}volumedetect" -f null - 2>&1 | awk '/max_volume:/ { print $5 }'
}
tone_above() {  # dBFS
    local got
    got=$(sink_peak 1 "bandpass=f=440:width_type=h:w=40")
    echo "440 Hz peak: $got dBFS" >&2
    awk -v g="$got" -v l="$1" 'BEGIN { exit !(g != "" && g > l) }'
}
silent_below() {  # dBFS
    local got
    got=$(sink_peak 0.5)
    echo "peak: $got dBFS" >&2
    awk -v g="$got" -v l="$1" 'BEGIN { exit !(g != "" && g < l) }'
}
# The frame numbers in a video's strip (the squares' middle row, 16 averaged cells).
frame_numbers() {  # FILE
    ffmpeg -nostdin -v error -i "$1" -map 0:v \
        -vf "format=gray,crop=iw:1:0:ih*1020/1080,scale=16:1:flags=area" \
        -f rawvideo -pix_fmt gray - | od -An -v -tu1 -w16 |
        awk '{ n = 0; for (k = NF; k >= 1; k--) n = n * 2 + ($k > 100); print n }'
}
start_x
seed_library_config
start_shown
focus_window "$W"
scroll_to_tile "$NAME" || fail "no tile for $NAME"
click_item "$NAME"
wait_until 30 has_item video || fail "the player page did not open"
wait_until 30 has_item "$PLAYER_HINT" || fail "no timeline hint on the player page"
wait_until 20 grep -q "^item text [0-9:]* / 0:20 " "$ITEM_LOG" ||
    fail "the page does not show a 20 s file"
sleep 2

# --- The first frame: its strip (all squares clear) over the bars.
read -r vx0 vy0 vx1 vy1 <<<"$(item_rect video)"
ui_shot player_edit_first_frame
shot=$ARTEFACTS/ui/player_edit_first_frame.png
# The picture is 16:9, fitted into the area and centred.
read -r px0 py0 pw ph <<<"$(awk -v a="$vx0" -v b="$vy0" -v c="$vx1" -v d="$vy1" -v s="$UI_SCALE" 'BEGIN {
    w = c - a; h = d - b
    if (w * 9 > h * 16) { pw = h * 16 / 9; ph = h } else { pw = w; ph = w * 9 / 16 }
    printf "%d %d %d %d\n", (a + (w - pw) / 2) * s, (b + (h - ph) / 2) * s, pw * s, ph * s }')"
strip_y=$((py0 + ph * 1020 / 1080))
for k in 0 5 15; do
    px=$(png_pixel "$shot" $((px0 + pw * (120 * k + 60) / 1920)) "$strip_y")
    [ $((16#${px:0:2})) -lt 60 ] ||
        fail "square $k of frame 0 is $px, want dark ($shot)"
done
px=$(png_pixel "$shot" $((px0 + pw / 20)) $((py0 + ph / 4)))
[ "$px" != "000000" ] || fail "the bars are not drawn ($shot)"
pass "the picture shows frame 0's strip over the bars"

# --- Space plays the tone; the mute button silences it and brings it back.
tap space
wait_until 20 tone_above -30 || fail "no 440 Hz above -30 dBFS after Space"
pass "Space plays 440 Hz above -30 dBFS"
click_item SpeakerHigh
sleep 0.3
silent_below -60 || fail "the sink is not below -60 dBFS 0.3 s after the mute button"
wait_until 5 has_item SpeakerX || fail "the mute button does not show the muted speaker"
pass "the mute button takes the sink below -60 dBFS"
click_item SpeakerX
wait_until 10 tone_above -30 || fail "the tone did not come back after the second click"
pass "a second click brings the tone back"
tap space
sleep 1

# --- A drag on the timeline from 10 s to 14 s, then X.
timeline_drag 10 14 "$SECONDS_LONG"
tap x
sleep 1

# --- Ctrl+S: the clip within 20 s, 16 s long, without frames 600 to 839.
touch "$WORK/before-save"
tap ctrl+s
new_clip() { find "$OUT/Clips" -name '*.mp4' -newer "$WORK/before-save" 2>/dev/null | head -n1; }
wait_until 20 sh -c "[ -n \"\$(find '$OUT/Clips' -name '*.mp4' -newer '$WORK/before-save' 2>/dev/null)\" ]" ||
    fail "no clip within 20 s of Ctrl+S"
clip=$(new_clip)
# The notice goes after a few seconds: "Открыть" first, the clip's checks after.
wait_until 10 has_item "Открыть" || fail "no \"Открыть\" on the save notice"
click_item "Открыть"
seconds=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$clip")
awk -v d="$seconds" 'BEGIN { exit !(d >= 15.9 && d <= 16.1) }' ||
    fail "the clip lasts $seconds s, want 16.0 ± 0.1"
frame_numbers "$clip" >"$WORK/clip_frames"
awk '$1 >= 606 && $1 <= 833 { bad++ } $1 < 594 { before++ } $1 > 845 { after++ }
    END { exit !(bad == 0 && before > 500 && after > 300) }' "$WORK/clip_frames" ||
    fail "the clip's frame numbers do not skip 10-14 s ($WORK/clip_frames)"
pass "Ctrl+S gives $clip, $seconds s, without the frames of 10-14 s"

# --- "Открыть" opened the clip: the page shows a 16 s file.
wait_until 20 grep -q "^item text [0-9:]* / 0:16 " "$ITEM_LOG" ||
    fail "\"Открыть\" did not open the 16 s clip"
pass "\"Открыть\" on the notice opens the clip"
stop_kestrava
