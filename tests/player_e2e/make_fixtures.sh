#!/usr/bin/env bash
# Makes the player scenarios' media with FFmpeg's lavfi, once, into one folder:
#   make_fixtures.sh FOLDER
# A second call (also one running at the same time) finds them made and returns.
#   bars.mp4        1920x1080 60 fps 20 s colour bars with the frame number in a
#                   strip of 16 squares (tools/frame_strip.h) and a burnt-in time,
#                   encoded like a software capture; audio tracks: 440 Hz stereo,
#                   660 Hz stereo ("game"), 880 Hz mono ("voice")
#   flash_beep.mp4  1280x720 60 fps 30 s: 50 ms white and a 50 ms 1 kHz beep at
#                   every whole second
#   late_audio.mp4  the same with its sound 0.5 s later
#   holes.ts        flash_beep as MPEG-TS at a constant 4 Mb/s (so that 200 KB is
#                   0.4 s, not half the file) with 200 KB zeroed at 40 %
#   patch709.mp4    a 0x20C040 picture through the capture's BT.709 chain
#   noaudio.mp4     pictures only
#   odd301.mkv line640.mkv w1281.mp4 portrait.mp4   odd sizes, one colour each
#   vfr.mkv         60 fps with 10 of every 20 frames left out, variable rate
#   truncated.mkv   20 s cut to 60 % of its bytes
set -euo pipefail
OUT=$1
mkdir -p "$OUT"
exec 9>"$OUT/.lock"
flock 9
STAMP=$OUT/.made-4
[ -e "$STAMP" ] && exit 0

ff() { ffmpeg -nostdin -v error -y "$@"; }

# The capture's BT.709 chain into yuv420p.
BT709="scale=out_color_matrix=bt709:out_range=tv,format=yuv420p,setparams=range=tv:colorspace=bt709:color_primaries=bt709:color_trc=bt709"

# strip <width> <height>: the frame-number strip at that size (bit k is square k,
# white when set), over a black band.
strip() {
    local w=$1 h=$2 pitch=$(($1 / 16)) margin=$(($1 / 192)) k filters
    local size=$((pitch - 2 * margin)) y=$(($2 * 970 / 1080))
    filters="drawbox=x=0:y=$((y - margin)):w=$w:h=$((size + 2 * margin)):color=black:t=fill"
    for k in $(seq 0 15); do
        filters+=",drawbox=x=$((pitch * k + margin)):y=$y:w=$size:h=$size:color=white:t=fill"
        filters+=":enable='eq(mod(floor(n/$((1 << k))),2),1)'"
    done
    echo "$filters"
}
FONT=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
CLOCK="drawtext=fontfile=$FONT:text='%{pts}':fontsize=64:fontcolor=white:box=1:boxcolor=black:x=40:y=40"

tone() {  # tone <frequency> <layout> <seconds>
    echo "sine=frequency=$1:sample_rate=48000:duration=$3,aformat=channel_layouts=$2"
}

ff -f lavfi -i "smptehdbars=size=1920x1080:rate=60:duration=20" \
    -f lavfi -i "$(tone 440 stereo 20)" -f lavfi -i "$(tone 660 stereo 20)" \
    -f lavfi -i "$(tone 880 mono 20)" \
    -map 0:v -map 1:a -map 2:a -map 3:a \
    -vf "$(strip 1920 1080),$CLOCK,$BT709" \
    -c:v libx264 -preset veryfast -crf 23 -g 300 -c:a aac -b:a 96k "$OUT/bars.mp4"

# Flashes and beeps at every whole second.
ff -f lavfi -i "color=c=black:size=1280x720:rate=60:duration=30" \
    -f lavfi -i "aevalsrc='if(lt(mod(t\,1)\,0.05)\,0.5*sin(2*PI*1000*t)\,0)|if(lt(mod(t\,1)\,0.05)\,0.5*sin(2*PI*1000*t)\,0)':sample_rate=48000:duration=30" \
    -vf "drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='lt(mod(n\,60)\,3)',format=yuv420p" \
    -c:v libx264 -preset veryfast -g 300 -c:a aac -b:a 96k "$OUT/flash_beep.mp4"
ff -i "$OUT/flash_beep.mp4" -itsoffset 0.5 -i "$OUT/flash_beep.mp4" -map 0:v -map 1:a -c copy \
    "$OUT/late_audio.mp4"
ff -i "$OUT/flash_beep.mp4" -c copy -f mpegts -muxrate 4000000 "$OUT/holes.ts"
size=$(stat -c %s "$OUT/holes.ts")
dd if=/dev/zero of="$OUT/holes.ts" bs=1000 count=200 seek=$((size * 4 / 10 / 1000)) \
    conv=notrunc status=none

ff -f lavfi -i "color=c=0x20C040:size=1280x720:rate=30:duration=2" -vf "$BT709" \
    -c:v libx264 -preset veryfast "$OUT/patch709.mp4"
ff -f lavfi -i "testsrc2=size=640x360:rate=30:duration=5" -c:v libx264 -preset veryfast \
    -pix_fmt yuv420p "$OUT/noaudio.mp4"

# Odd sizes, each one colour: 0xC04020, 0x2060E0, 0xE0C020, 0x20C0C0.
ff -f lavfi -i "color=c=0xC04020:size=302x202:rate=30:duration=2" \
    -vf "format=yuv444p,crop=301:201:0:0" -c:v libx264 \
    -preset veryfast -pix_fmt yuv444p "$OUT/odd301.mkv"
ff -f lavfi -i "color=c=0x2060E0:size=640x2:rate=30:duration=2" -vf "format=bgr0,crop=640:1:0:0" \
    -c:v ffv1 "$OUT/line640.mkv"
ff -f lavfi -i "color=c=0xE0C020:size=1282x722:rate=30:duration=2" \
    -vf "format=yuv444p,crop=1281:721:0:0" -c:v libx264 \
    -preset veryfast -pix_fmt yuv444p "$OUT/w1281.mp4"
ff -f lavfi -i "color=c=0x20C0C0:size=1080x1920:rate=30:duration=2" -c:v libx264 \
    -preset veryfast -pix_fmt yuv420p "$OUT/portrait.mp4"

# The strip counts the 60 fps source frames; half of them are left out.
ff -f lavfi -i "testsrc2=size=640x360:rate=60:duration=6" \
    -vf "$(strip 640 360),select='lt(mod(n\,20)\,10)'" -fps_mode vfr \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p "$OUT/vfr.mkv"

ff -f lavfi -i "testsrc2=size=640x360:rate=60:duration=20" -f lavfi -i "$(tone 440 stereo 20)" \
    -vf "$(strip 640 360)" -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 60 \
    -c:a aac -b:a 96k "$OUT/truncated-whole.mkv"
size=$(stat -c %s "$OUT/truncated-whole.mkv")
head -c $((size * 6 / 10)) "$OUT/truncated-whole.mkv" >"$OUT/truncated.mkv"
rm "$OUT/truncated-whole.mkv"

touch "$STAMP"
