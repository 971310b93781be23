#!/usr/bin/env bash
# Builds a media folder for the library scenarios: replays of today, yesterday and
# March 2024 (one damaged, one empty, one with an invalid UTF-8 byte in its name), a
# starred clip, a portrait recording, files the library must not list, a link to a
# file outside the folder and a ".part" that an FFmpeg run keeps writing. Last-write
# times equal the names' stamps (links included).
#   make_media_fixture.sh MEDIA OUTSIDE
# MEDIA and OUTSIDE must not exist yet; OUTSIDE receives the link's target. Prints the
# process id of the FFmpeg writing the ".part" (the caller ends it).
set -euo pipefail
MEDIA=$1
OUTSIDE=$2
[ ! -e "$MEDIA" ] && [ ! -e "$OUTSIDE" ] || { echo "$MEDIA or $OUTSIDE exists" >&2; exit 1; }

TODAY=$(date +%Y-%m-%d)
YESTERDAY=$(date -d yesterday +%Y-%m-%d)

# video <file> <seconds> <width>x<height> [rate]: testsrc2 and a sine tone, H.264/AAC;
# 30 frames a second by default, so half seconds are whole frames.
video() {
    ffmpeg -nostdin -v error -y -threads 1 \
        -f lavfi -i "testsrc2=size=$3:rate=${4:-30}:duration=$2" \
        -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$2" \
        -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest \
        -f mp4 "$1"
}
meta() { setfattr -n user.lanternal.meta -v "$2" "$1"; }
# stamp <path> <YYYY-MM-DD> <HH:MM:SS>: the last-write time, of a link itself too.
stamp() { touch -h -d "$2 $3" "$1"; }

R=$MEDIA/Replays
mkdir -p "$R/${TODAY:0:7}" "$R/${YESTERDAY:0:7}" "$R/2024-03/deeper" "$MEDIA/Clips/2024-03" \
    "$MEDIA/Recordings/${TODAY:0:7}" "$MEDIA/elsewhere" "$OUTSIDE"

f=$R/${TODAY:0:7}/replay_${TODAY}_10-00-00.mp4
video "$f" 3 1280x720
meta "$f" '{"game":"Cave Run"}'
stamp "$f" "$TODAY" 10:00:00

f=$R/${YESTERDAY:0:7}/replay_${YESTERDAY}_21-30-00.mp4
video "$f" 0.5 320x180
meta "$f" '{"game":"Северный ветер"}'
stamp "$f" "$YESTERDAY" 21:30:00

f=$R/2024-03/replay_2024-03-05_18-05-07.mp4
video "$f" 65 160x90 5
stamp "$f" 2024-03-05 18:05:07

# The first half of an MP4 whose index (moov) is written at its end.
video "$MEDIA/whole.tmp" 2 320x180
f=$R/2024-03/replay_2024-03-06_10-00-00.mp4
head -c $(($(stat -c %s "$MEDIA/whole.tmp") / 2)) "$MEDIA/whole.tmp" >"$f"
rm "$MEDIA/whole.tmp"
stamp "$f" 2024-03-06 10:00:00

f=$R/2024-03/replay_2024-03-07_10-00-00.mp4
: >"$f"
stamp "$f" 2024-03-07 10:00:00

f=$R/2024-03/$'replay_2024-03-08_10-00-00_\xff.mp4'
video "$f" 1.5 320x180
stamp "$f" 2024-03-08 10:00:00

f=$MEDIA/Clips/2024-03/clip_2024-03-05_18-05-07.mp4
video "$f" 2 320x180
meta "$f" '{"game":"Cave Run","star":true}'
stamp "$f" 2024-03-05 18:05:07

f=$MEDIA/Recordings/${TODAY:0:7}/record_${TODAY}_09-00-00.mp4
video "$f" 4 720x1280
stamp "$f" "$TODAY" 09:00:00

# Not media: another extension, upper case, too deep, outside the kind folders.
echo "notes" >"$R/notes.txt"
cp "$R/2024-03/replay_2024-03-05_18-05-07.mp4" "$R/replay_2024-03-05_18-05-07.MP4"
for f in "$R/2024-03/deeper/replay_2020-01-01_00-00-00.mp4" \
    "$MEDIA/elsewhere/replay_2020-01-01_00-00-00.mp4"; do
    cp "$R/${YESTERDAY:0:7}/replay_${YESTERDAY}_21-30-00.mp4" "$f"
    stamp "$f" 2020-01-01 00:00:00
done

# A first-level link to a file outside the media folder.
echo "outside the media folder" >"$OUTSIDE/target.bin"
stamp "$OUTSIDE/target.bin" 2020-01-01 00:00:00
ln -s "$OUTSIDE/target.bin" "$R/replay_2020-01-01_00-00-00.mp4"
stamp "$R/replay_2020-01-01_00-00-00.mp4" 2020-01-01 00:00:00

# A replay still being written, at its own pace, for ten minutes.
ffmpeg -nostdin -v error -y -threads 1 -re \
    -f lavfi -i "testsrc2=size=320x180:rate=25:duration=600" \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p -f mp4 \
    "$R/${TODAY:0:7}/replay_${TODAY}_11-00-00.mp4.part" </dev/null >/dev/null 2>&1 &
echo $!
