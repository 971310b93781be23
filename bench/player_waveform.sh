#!/usr/bin/env bash
# Waveform of a 10-minute file, from the start of the job to done, through the
# player's own loader (bench_player_waveform_job), against the floor of FFmpeg
# run by hand with the same decode to /dev/null. Rounds alternate between the two
# and each side's median is taken. Target: at most 1.2× the floor.
# Also printed: the job against the same FFmpeg arguments writing to a pipe that
# cat drains, which shows the loader's own cost apart from FFmpeg's. FFmpeg
# flushes every packet (about 340 bytes here) to an output that cannot seek, so
# the pipe alone costs it some 28,000 writes that /dev/null does not.
# The file (1280×720 h264 at 30 fps, AAC stereo 48 kHz) is made once and kept in
# the build folder's bench/.
#   KESTRAVA_BENCH_BIN               build folder (default: build)
#   KESTRAVA_BENCH_WAVEFORM_ROUNDS   rounds (default 5)
set -uo pipefail
not_measured() {
    echo "waveform load: not measured ($*)"
    exit 0
}
for tool in ffmpeg python3; do
    command -v "$tool" >/dev/null 2>&1 || not_measured "$tool missing"
done
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BIN=${KESTRAVA_BENCH_BIN:-$ROOT/build}
JOB=$BIN/bench/bench_player_waveform_job
[ -x "$JOB" ] || not_measured "$JOB not built"
ROUNDS=${KESTRAVA_BENCH_WAVEFORM_ROUNDS:-5}
FFMPEG=$(command -v ffmpeg)

FILE=$BIN/bench/player_waveform_10min.mp4
if [ ! -s "$FILE" ]; then
    echo "making $FILE (once)"
    PART=$(mktemp "$BIN/bench/.player_waveform.XXXXXX.mp4") || not_measured "no temporary file"
    if ! ffmpeg -hide_banner -loglevel error -y \
        -f lavfi -i "testsrc2=size=1280x720:rate=30:duration=600" \
        -f lavfi -i "aevalsrc=0.5*sin(2*PI*440*t)*(0.5+0.5*sin(2*PI*0.2*t))|0.4*sin(2*PI*660*t):s=48000:d=600" \
        -c:v libx264 -preset ultrafast -crf 30 -g 300 -pix_fmt yuv420p \
        -c:a aac -b:a 160k "$PART"; then
        rm -f "$PART"
        not_measured "FFmpeg could not make the file"
    fi
    mv "$PART" "$FILE"
fi

now_ns() { date +%s%N; }
job_times=()
floor_times=()
pipe_times=()
levels=
for ((round = 0; round < ROUNDS; round++)); do
    read -r seconds levels < <("$JOB" "$FFMPEG" "$FILE") || not_measured "the job failed"
    job_times+=("$seconds")
    start=$(now_ns)
    # -y only lets FFmpeg write to /dev/null; stdin closed as for the job's child.
    "$FFMPEG" -y -v error -i "$FILE" -map 0:a:0 -ac 1 -ar 8000 -f s16le /dev/null </dev/null ||
        not_measured "the floor run failed"
    floor_times+=("$(python3 -c "print(($(now_ns) - $start) / 1e9)")")
    start=$(now_ns)
    "$FFMPEG" -v error -i "$FILE" -map 0:a:0 -ac 1 -ar 8000 -f s16le - </dev/null | cat >/dev/null ||
        not_measured "the pipe run failed"
    pipe_times+=("$(python3 -c "print(($(now_ns) - $start) / 1e9)")")
done

python3 - "${job_times[*]}" "${floor_times[*]}" "${pipe_times[*]}" "$levels" <<'PY'
import statistics, sys
job, floor, pipe = (statistics.median(float(x) for x in arg.split()) for arg in sys.argv[1:4])
ratio = job / max(floor, 1e-6)
verdict = "ok" if ratio <= 1.2 else "OVER"
print(f"waveform load of 10 min: {job:.3f} s ({sys.argv[4]} levels), "
      f"floor {floor:.3f} s, ratio {ratio:.2f}x (target <= 1.2x) {verdict}; "
      f"FFmpeg to a pipe {pipe:.3f} s, job / pipe {job / max(pipe, 1e-6):.2f}x; "
      f"load average {open('/proc/loadavg').read().split()[0]}")
PY
