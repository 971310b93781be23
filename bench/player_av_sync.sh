#!/usr/bin/env bash
# A/V sync of playback: a 1280x720 60 fps file, black with a white flash of 50 ms
# and a 1 kHz beep of 50 ms at every whole second, played 60 s at 1x by the player
# demo. One FFmpeg records a 64x64 x11grab square at the window's centre at 120 fps
# together with the sink's monitor through its pulse input, both stamped with the
# wall clock, so picture and sound share one time line. Each beep onset (2 ms RMS
# windows) is paired with the nearest flash onset (YAVG per grabbed frame); prints
# the median and 95th percentile of |beep - flash| and the mean with its sign.
# Target: median <= 40 ms, p95 <= 80 ms. Cross-check: the demo's presentation log
# gives when each flash frame was swapped to the screen; the grab's flash and the
# beep are also given against that.
# Runs in its own X server, window manager and sound server; ends what it started.
#   KESTRAVA_BENCH_BIN            build folder (default: build)
#   KESTRAVA_PLAYER_AV_SECONDS    seconds played and recorded (default 60)
BENCH_TOOLS=ffmpeg
source "$(dirname "$0")/lib_session.sh"
source "$(dirname "$0")/lib_player.sh"
PLAY=${KESTRAVA_PLAYER_AV_SECONDS:-60}
[ -x "$PLAYER_DEMO" ] || not_measured "$PLAYER_DEMO not built"
FILE=$(flash_beep_file) || not_measured "the flash and beep file could not be made"

"$PLAYER_DEMO" "$FILE" --play --quit-after $((PLAY + 30)) --log "$WORK/present.log" \
    >"$WORK/demo.out" 2>&1 &
DEMO=$!
PIDS+=("$DEMO")
# The demo logs its client area on the screen: "# window <x> <y> <width> <height>".
wait_until 30 grep -q '^# window ' "$WORK/present.log" ||
    not_measured "the demo showed no window: $(tail -c 300 "$WORK/demo.out")"
sleep 1  # the window manager may still move it
read -r X Y W H < <(grep '^# window ' "$WORK/present.log" | tail -n 1 | cut -d' ' -f3-)
GRAB_X=$((X + W / 2 - 32)) GRAB_Y=$((Y + H / 2 - 32))

# The recorder keeps the inputs' own (wall clock) time stamps; the analysis counts
# them from T0, so that FFmpeg prints them with enough digits.
T0=$(date +%s)
ffmpeg -nostdin -v error -f x11grab -framerate 120 -video_size 64x64 -draw_mouse 0 \
    -i "$DISPLAY+$GRAB_X,$GRAB_Y" -f pulse -i "$(pactl get-default-sink).monitor" \
    -copyts -map 0:v -map 1:a -c:v rawvideo -pix_fmt gray -c:a pcm_s16le \
    "$WORK/record.nut" 2>"$WORK/record.err" &
RECORDER=$!
PIDS+=("$RECORDER")
sleep "$PLAY"
kill -INT "$RECORDER" 2>/dev/null
wait_until 20 gone "$RECORDER" || kill -KILL "$RECORDER" 2>/dev/null
wait "$RECORDER" 2>/dev/null
stop "$DEMO"
[ -s "$WORK/record.nut" ] || not_measured "nothing recorded: $(head -c 300 "$WORK/record.err")"

ffmpeg -nostdin -v error -copyts -i "$WORK/record.nut" -map 0:v:0 \
    -vf "setpts=PTS-$T0/TB,signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=$WORK/yavg.txt" \
    -f null - 2>"$WORK/analysis.err" || not_measured "signalstats failed: $(tail -c 300 "$WORK/analysis.err")"
ffmpeg -nostdin -v error -copyts -i "$WORK/record.nut" -map 0:a:0 \
    -af "asetpts=PTS-$T0/TB,asetnsamples=n=96:p=0,astats=metadata=1:reset=1,ametadata=print:key=lavfi.astats.Overall.RMS_level:file=$WORK/rms.txt" \
    -f null - 2>"$WORK/analysis.err" || not_measured "astats failed: $(tail -c 300 "$WORK/analysis.err")"

PYTHONPATH="$ROOT/tests/support" python3 - "$WORK/yavg.txt" "$WORK/rms.txt" "$WORK/present.log" "$T0" <<'PY'
import math
import statistics
import sys
import time

from media_events import flashes_and_beeps

def paired(events, others, within=0.5):
    """(event, nearest other - event) for each event with an other within the bound."""
    out = []
    for e in events:
        near = min(others, key=lambda o: abs(o - e), default=None)
        if near is not None and abs(near - e) < within:
            out.append((e, near - e))
    return out

def percentile(values, p):
    s = sorted(values)
    return s[min(len(s) - 1, max(0, math.ceil(p / 100 * len(s)) - 1))]

def presented_flashes(path, t0):
    """Times (wall clock from t0) at which the log's flash frames (the first frame of
    each whole second of media time) were swapped to the screen."""
    try:
        lines = [l.split() for l in open(path) if l.strip()]
    except OSError:
        return []
    rows = []
    for parts in lines:
        try:
            rows.append((float(parts[0]), float(parts[1])))
        except (IndexError, ValueError):
            continue
    if not rows:
        return []
    # The log's monotonic time, in whatever unit it is written, to seconds.
    scale = next(s for limit, s in ((1e7, 1.0), (1e10, 1e-3), (1e13, 1e-6), (math.inf, 1e-9))
                 if rows[0][0] < limit)
    to_wall = time.clock_gettime(time.CLOCK_REALTIME) - time.clock_gettime(time.CLOCK_MONOTONIC)
    to_wall -= t0
    out, seen = [], set()
    for t, pts in rows:
        second = math.floor(pts + 1e-6)
        if pts - second < 0.05 and second not in seen:
            seen.add(second)
            out.append(t * scale + to_wall)
    return out

yavg, rms, flashes, beeps = flashes_and_beeps(sys.argv[1], sys.argv[2])
if not yavg or not rms:
    print("A/V sync: not measured (no frames or no sound recorded)")
    sys.exit(0)
pairs = paired(flashes, beeps)
if not pairs:
    print(f"A/V sync: not measured ({len(flashes)} flashes, {len(beeps)} beeps, none paired)")
    sys.exit(0)
ms = [o * 1000 for _, o in pairs]
size = [abs(m) for m in ms]
median, p95, mean = statistics.median(size), percentile(size, 95), statistics.mean(ms)
ok = median <= 40 and p95 <= 80
grab_ms = (yavg[-1][0] - yavg[0][0]) / max(len(yavg) - 1, 1) * 1000
print(f"A/V sync (sound minus picture) over {len(ms)} events: median |offset| {median:.0f} ms, "
      f"p95 {p95:.0f} ms, mean {mean:+.1f} ms (sound {'late' if mean > 0 else 'early'} on "
      f"average; min {min(ms):+.0f}, max {max(ms):+.0f}) "
      f"(target median <= 40 ms, p95 <= 80 ms) {'ok' if ok else 'OVER'}")
print(f"  {len(flashes)} flashes, {len(beeps)} beeps; grabbed frames every {grab_ms:.1f} ms, "
      f"sound windows 2 ms")
swaps = presented_flashes(sys.argv[3], int(sys.argv[4]))
if not swaps:
    print("  cross-check: no presentation log")
    sys.exit(0)
grab_lag = [d * 1000 for _, d in paired(swaps, flashes)]
beep_lag = [d * 1000 for _, d in paired(swaps, beeps)]
if grab_lag and beep_lag:
    print(f"  cross-check with the presentation log ({len(swaps)} flash frames swapped): "
          f"grabbed flash after the swap, median {statistics.median(grab_lag):+.0f} ms; "
          f"beep after the swap, median {statistics.median(beep_lag):+.0f} ms, "
          f"p95 |.| {percentile([abs(b) for b in beep_lag], 95):.0f} ms")
else:
    print(f"  cross-check: {len(swaps)} flash frames in the log, none near a grabbed flash or beep")
PY
exit 0
