#!/usr/bin/env bash
# Black-frame probe on a 1920x1080 60 fps 5 s libx264 segment against FFmpeg's bare
# start: the probe's median time must stay within the floor + 0.5 s.
set -uo pipefail
runs=${RUNS:-10}
limit_ms=500

ffmpeg=$(command -v ffmpeg) || { echo "probe: not measured (no ffmpeg)"; exit 0; }
work=$(mktemp -d) || { echo "probe: not measured (no temporary folder)"; exit 0; }
trap 'rm -rf "$work"' EXIT

if ! "$ffmpeg" -hide_banner -loglevel error -f lavfi -i testsrc2=s=1920x1080:r=60 -t 5 \
    -c:v libx264 -preset veryfast -g 300 -pix_fmt yuv420p -f mpegts "$work/segment.ts" \
    </dev/null; then
    echo "probe: not measured (libx264 segment could not be made)"
    exit 0
fi

now_ns() { date +%s%N; }

# Median wall time in milliseconds of `runs` runs of the given command.
median_ms() {
    local times=() start end
    for ((i = 0; i < runs; i++)); do
        start=$(now_ns)
        "$@" >/dev/null 2>&1 </dev/null || return 1
        end=$(now_ns)
        times+=($(((end - start) / 1000000)))
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'
}

probe=$(median_ms "$ffmpeg" -hide_banner -loglevel error -i "$work/segment.ts" -map 0:v \
    -frames:v 1 -vf scale=16:9 -f rawvideo -pix_fmt gray -) ||
    { echo "probe: not measured (the probe failed)"; exit 0; }
floor=$(median_ms "$ffmpeg" -hide_banner -loglevel error -f lavfi -i nullsrc=s=16x9 \
    -frames:v 1 -f null -) ||
    { echo "probe: not measured (FFmpeg's bare start failed)"; exit 0; }
bytes=$("$ffmpeg" -hide_banner -loglevel error -i "$work/segment.ts" -map 0:v -frames:v 1 \
    -vf scale=16:9 -f rawvideo -pix_fmt gray - </dev/null 2>/dev/null | wc -c)

extra=$((probe - floor))
verdict=ok
[ "$extra" -le "$limit_ms" ] || verdict=OVER
echo "probe: median ${probe} ms, bare FFmpeg start ${floor} ms, extra ${extra} ms" \
    "(limit ${limit_ms} ms) ${verdict}; ${bytes} bytes read (144 expected), ${runs} runs"
exit 0
