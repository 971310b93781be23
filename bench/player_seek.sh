#!/usr/bin/env bash
# Seek to the first frame: the Player (bench/player/seek_probe) restarts paused at 20
# positions in the middle of the 5 s GOPs of a 1080p60 capture-like file, each timed
# from restart_playback(false) until the frame is in the run's channel, against
# hyperfine of the same picture argv (output to /dev/null) at the same positions.
# Target: the mean over the positions <= 1.5x the hand-run mean. Also prints how
# long the media clock stays held after play (restart_playback(true) until the run's
# clock starts) at the same positions.
# Runs in its own X server, window manager and sound server; ends what it started.
#   KESTRAVA_BENCH_BIN           build folder (default: build)
#   KESTRAVA_PLAYER_SEEK_RUNS    hyperfine runs per position (default 5)
BENCH_TOOLS="ffmpeg hyperfine"
source "$(dirname "$0")/lib_session.sh"
source "$(dirname "$0")/lib_player.sh"
RUNS=${KESTRAVA_PLAYER_SEEK_RUNS:-5}
PROBE=$HELPERS/player_seek_probe
[ -x "$PROBE" ] || not_measured "$PROBE not built"
FILE=$(capture_file) || not_measured "the 1080p60 file could not be made"

# Two points in each of the first ten GOPs (keyframes every 5 s), away from both ends.
POSITIONS=$(python3 -c "print(','.join(f'{g * 5 + o:.3f}' for g in range(10) for o in (1.7, 3.6)))")
"$PROBE" --ffmpeg "$FFMPEG" --file "$FILE" --positions "$POSITIONS" >"$WORK/probe.out" \
    2>"$WORK/probe.err" || not_measured "the probe failed: $(tail -c 300 "$WORK/probe.err")"

COMMAND=$(python3 - "$WORK/probe.out" <<'PY'
import shlex, sys
for line in open(sys.argv[1]):
    if line.startswith("argv\t"):
        print(shlex.join(line.rstrip("\n").split("\t")[1:]).replace("'{pos}'", "{pos}"))
PY
)
[ -n "$COMMAND" ] || not_measured "the probe printed no argv"
hyperfine -N --style none --warmup 1 --runs "$RUNS" -L pos "$POSITIONS" \
    --export-json "$WORK/hand.json" "$FFMPEG $COMMAND" >/dev/null 2>"$WORK/hyperfine.err" ||
    not_measured "hyperfine failed: $(tail -c 300 "$WORK/hyperfine.err")"

python3 - "$WORK/probe.out" "$WORK/hand.json" <<'PY'
import json, statistics, sys
seek, held = {}, []
for line in open(sys.argv[1]):
    kind, *rest = line.split()
    if kind == "seek":
        seek[rest[0]] = float(rest[1])
    elif kind == "held":
        held.append(float(rest[1]))
hand = {r["parameters"]["pos"]: r["mean"] * 1000 for r in json.load(open(sys.argv[2]))["results"]}
both = [p for p in seek if p in hand]
if not both:
    print("seek to first frame: not measured (no position timed both ways)")
    sys.exit(0)
mine = statistics.mean(seek[p] for p in both)
floor = statistics.mean(hand[p] for p in both)
ratio = mine / floor
worst = max(both, key=lambda p: seek[p] / hand[p])
print(f"seek to first frame, paused, {len(both)} mid-GOP positions of a 1080p60 file: "
      f"mean {mine:.0f} ms, hand-run FFmpeg {floor:.0f} ms, ratio {ratio:.2f}x "
      f"(target <= 1.5x) {'ok' if ratio <= 1.5 else 'OVER'}; "
      f"worst at {worst} s: {seek[worst]:.0f} ms against {hand[worst]:.0f} ms")
if held:
    print(f"clock held after play at the same positions: median {statistics.median(held):.0f} ms, "
          f"min {min(held):.0f} ms, max {max(held):.0f} ms (the hold ends by itself at 3000 ms)")
PY
exit 0
