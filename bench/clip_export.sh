#!/usr/bin/env bash
# Clip export speed: bench_clip_export --once (export_clip on a 60 s 1280x720 30 fps
# three-track file, 3 cuts and 2 mutes, libx264 quality 23) against the same FFmpeg
# argv (bench_clip_export --print-argv) started by hand, both timed with hyperfine in
# the same go, in turns. Target: median wall time ratio <= 1.05.
#
#   KESTRAVA_BENCH_BIN          the build folder (default build/)
#   KESTRAVA_BENCH_CLIP_CACHE   where the fixture is kept (default build/bench/clip_export_media)
#   KESTRAVA_BENCH_CLIP_RUNS    rounds, one run of each per round (default 6)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN=${KESTRAVA_BENCH_BIN:-$ROOT/build}
PROGRAM=$BIN/bench/bench_clip_export
CACHE=${KESTRAVA_BENCH_CLIP_CACHE:-$BIN/bench/clip_export_media}
RUNS=${KESTRAVA_BENCH_CLIP_RUNS:-6}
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

EXPORT=$(quoted "$PROGRAM" --once "$SOURCE")
# The machine may be busy: the two are timed in turns, one run each per round (the
# order swapped every round), and the medians compared.
hyperfine -N --runs 1 -n warmup "$BY_HAND" >/dev/null 2>&1 || true
for ((round = 0; round < RUNS; round++)); do
    if ((round % 2 == 0)); then
        order=(-n export_clip "$EXPORT" -n by_hand "$BY_HAND")
    else
        order=(-n by_hand "$BY_HAND" -n export_clip "$EXPORT")
    fi
    hyperfine -N --runs 1 --export-json "$WORK/round$round.json" "${order[@]}" >/dev/null
done
python3 - "$WORK"/round*.json <<'PY'
import json, statistics, sys
times = {"export_clip": [], "by_hand": []}
cpu = {"export_clip": [], "by_hand": []}
for name in sys.argv[1:]:
    for r in json.load(open(name))["results"]:
        times[r["command"]].extend(r["times"])
        cpu[r["command"]].append(r["user"] + r["system"])
export, floor = statistics.median(times["export_clip"]), statistics.median(times["by_hand"])
ratio = export / floor
for name, runs in times.items():
    print(f"  {name}: wall " + " ".join(f"{t:.2f}" for t in runs)
          + f"; CPU median {statistics.median(cpu[name]):.2f} s")
print(f"clip export: median {export:.2f} s, same argv by hand {floor:.2f} s "
      f"({len(times['by_hand'])} runs each, in turns): "
      f"{ratio:.3f}x (limit 1.05x) {'ok' if ratio <= 1.05 else 'over'}")
PY
