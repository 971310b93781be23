# Shared by the player benchmarks (bench/player_*.sh), sourced after lib_session.sh:
# the media files they play, made once with FFmpeg's lavfi and kept in
# $BIN/bench/player-media, where the demo window and the helper programs are, and
# how to find the demo's FFmpeg children.
PLAYER_DEMO=${KESTRAVA_PLAYER_DEMO:-$BIN/tools/player_demo}
HELPERS=$BIN/bench/helpers
MEDIA=$BIN/bench/player-media
FFMPEG=$(command -v ffmpeg) || not_measured "ffmpeg missing"
mkdir -p "$MEDIA"

# Made like a software capture: libx264 veryfast crf 23, a 5 s GOP, BT.709.
CAPTURE_VIDEO=(-c:v libx264 -preset veryfast -crf 23 -g 300 -pix_fmt yuv420p
    -color_range tv -colorspace bt709 -color_primaries bt709 -color_trc bt709)
CAPTURE_CHAIN="scale=out_color_matrix=bt709:out_range=tv,format=yuv420p"
CAPTURE_CHAIN+=",setparams=range=tv:colorspace=bt709:color_primaries=bt709:color_trc=bt709"

# make_media <name> <ffmpeg arguments before the output...>: $MEDIA/<name>, made
# under a temporary name and moved in place, so an interrupted run leaves nothing.
make_media() {
    local name=$1
    shift
    [ -s "$MEDIA/$name" ] && return 0
    echo "making $MEDIA/$name (once)" >&2
    local part=$MEDIA/.part.$$.$name
    if ! ffmpeg -nostdin -hide_banner -loglevel error -y "$@" "$part"; then
        rm -f "$part"
        return 1
    fi
    mv "$part" "$MEDIA/$name"
}

# 1920x1080 at 60 fps, 60 s, a moving test picture with a little grain (so it costs
# what a game capture costs to decode) and a stereo 440 Hz tone.
capture_file() {
    make_media capture1080p60.mp4 \
        -f lavfi -i "testsrc2=size=1920x1080:rate=60,noise=alls=6:allf=t" \
        -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 60 \
        -vf "$CAPTURE_CHAIN" "${CAPTURE_VIDEO[@]}" -c:a aac -b:a 160k -ac 2 || return 1
    echo "$MEDIA/capture1080p60.mp4"
}

# 1280x720 at 60 fps, 62 s: black, white for 50 ms at every whole second together
# with a 1 kHz beep of 50 ms.
flash_beep_file() {
    make_media flash_beep62.mp4 \
        -f lavfi -i "color=c=black:size=1280x720:rate=60,drawbox=c=white:t=fill:enable='lt(mod(t\,1)\,0.05)'" \
        -f lavfi -i "sine=frequency=1000:sample_rate=48000,volume=0:enable='gte(mod(t\,1)\,0.05)'" \
        -t 62 -vf "$CAPTURE_CHAIN" "${CAPTURE_VIDEO[@]}" -c:a aac -b:a 160k -ac 2 || return 1
    echo "$MEDIA/flash_beep62.mp4"
}

# Two hours: a 10 s 1280x720 piece with sound, joined 720 times by stream copy. The
# piece is colour bars with a moving square, so the file stays small (about 1 MB a
# minute).
long_file() {
    make_media piece720p.mp4 \
        -f lavfi -i "smptehdbars=size=1280x720:rate=30,drawbox=x='mod(t*200\,1180)':y=300:w=100:h=100:c=white:t=fill" \
        -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 10 \
        -vf "$CAPTURE_CHAIN" "${CAPTURE_VIDEO[@]}" -c:a aac -b:a 128k -ac 2 || return 1
    local list=$MEDIA/.list.$$
    for ((i = 0; i < 720; i++)); do echo "file 'piece720p.mp4'"; done >"$list"
    make_media long2h.mp4 -f concat -safe 0 -i "$list" -c copy
    local rc=$?
    rm -f "$list"
    [ $rc -eq 0 ] || return 1
    echo "$MEDIA/long2h.mp4"
}

# demo_child <demo pid> <output format>: the pid of the demo's playing FFmpeg that
# writes that format (rawvideo: the picture, f32le: the sound); a paused run's
# decoder (one frame) does not count.
demo_child() {
    local p argv
    for p in $(pgrep -P "$1" 2>/dev/null); do
        argv=$(tr '\0' ' ' 2>/dev/null <"/proc/$p/cmdline")
        if [[ $argv == *"-f $2 "* && $argv != *"-frames:v "* ]]; then
            echo "$p"
            return 0
        fi
    done
    return 1
}
