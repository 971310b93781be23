#!/usr/bin/env bash
# Clip export speed: bench_clip_export --once (export_clip on a 60 s 1280x720 30 fps
# three-track file, 3 cuts and 2 mutes, libx264 quality 23) against the same FFmpeg
# argv (bench_clip_export --print-argv) started by hand, both timed with hyperfine in
# the same go. Target: mean wall time ratio <= 1.05.
#
#   KESTRAVA_BENCH_BIN          the build folder (default build/)
#   KESTRAVA_BENCH_CLIP_CACHE   where the fixture is kept (default build/bench/clip_export_media)
#   KESTRAVA_BENCH_CLIP_RUNS    hyperfine runs of each (default 5)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN=${KESTRAVA_BENCH_BIN:-$ROOT/build}
PROGRAM=$BIN/bench/bench_clip_export
CACHE=${KESTRAVA_BENCH_CLIP_CACHE:-$BIN/bench/clip_export_media}
RUNS=${KESTRAVA_BENCH_CLIP_RUNS:-5}
for tool in ffmpeg hyperfine python3; do
    command -v "$tool" >/dev/null || { echo "not measured ($tool missing)"; exit 0; }
done
[ -x "$PROGRAM" ] || { echo "not measured ($PROGRAM not built)"; exit 0; }

SOURCE=$CACHE/Replays/2025-03/replay_2025-03-12_14-05-33.mp4
if [ ! -s "$SOURCE" ]; then
    mkdir -p "$(dirname "$SOURCE")"
    ffmpeg -hide_banner -loglevel error -y \
        -f lavfi -i testsrc2=size=1280x720:rate=30:duration=60 \
        -f lavfi -i sine=f=440:duration=60 -f lavfi -i sine=f=880:duration=60 \
        -filter_complex '[1:a]pan=stereo|c0=c0|c1=c0,asplit=2[m][g]' \
        -map 0:v -map '[m]' -map '[g]' -map 2:a \
        -c:v libx264 -preset veryfast -crf 23 -pix_fmt yuv420p -c:a aac -ar 48000 \
        "$SOURCE.tmp.mp4"
    mv "$SOURCE.tmp.mp4" "$SOURCE"
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/kestrava-bench-clip-export.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
mapfile -t ARGV < <("$PROGRAM" --print-argv "$SOURCE" "$WORK/by_hand.mp4")
# hyperfine splits its command like a shell: every argument in single quotes.
quoted() { for a in "$@"; do printf "'%s' " "${a//\'/\'\\\'\'}"; done; }
BY_HAND=$(quoted "${ARGV[@]}")

hyperfine -N --warmup 1 --runs "$RUNS" --export-json "$WORK/times.json" \
    -n export_clip "$(quoted "$PROGRAM" --once "$SOURCE")" \
    -n by_hand "$BY_HAND" >/dev/null
python3 - "$WORK/times.json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
export, floor = results["export_clip"]["mean"], results["by_hand"]["mean"]
ratio = export / floor
print(f"clip export: {export:.2f} s, same argv by hand {floor:.2f} s: "
      f"{ratio:.3f}x (limit 1.05x) {'ok' if ratio <= 1.05 else 'over'}")
PY
