#!/usr/bin/env bash
# Memory while playing: a two-hour file (a 10 s 1280x720 piece joined 720 times by
# stream copy) played by the Player (bench/player/memory_probe, uploading every frame
# into a GL texture as the page does) for 10 minutes, the first half at 1x and the
# second at 8x, seeking to a new place every 20 s. The peak resident-set growth after
# the first frame is divided by the design's bound: 7 frames of the decoded size,
# half a second of stereo float, and the peak list of the whole file. Target <= 1.5;
# and from minute 2 to minute 10 the resident set grows by at most 4 MiB (each point
# is the largest resident set of the seek period before it, as frames come and go).
# Runs in its own X server, window manager and sound server; ends what it started.
#   KESTRAVA_BENCH_BIN               build folder (default: build)
#   KESTRAVA_PLAYER_MEMORY_MINUTES   length of the run (default 10; a shorter run
#                                    checks the growth from a fifth of it on)
BENCH_TOOLS=ffmpeg
source "$(dirname "$0")/lib_session.sh"
source "$(dirname "$0")/lib_player.sh"
MINUTES=${KESTRAVA_PLAYER_MEMORY_MINUTES:-10}
PROBE=$HELPERS/player_memory_probe
[ -x "$PROBE" ] || not_measured "$PROBE not built"
FILE=$(long_file) || not_measured "the two-hour file could not be made"

"$PROBE" --ffmpeg "$FFMPEG" --file "$FILE" --minutes "$MINUTES" >"$WORK/probe.out" \
    2>"$WORK/probe.err" || not_measured "the probe failed: $(tail -c 300 "$WORK/probe.err")"

python3 - "$WORK/probe.out" "$MINUTES" <<'PY'
import sys
v = {}
for line in open(sys.argv[1]):
    parts = line.split()
    if len(parts) >= 2:
        v[parts[0]] = parts[1]
mib = lambda b: int(b) / 2**20
growth = int(v["peak_rss"]) - int(v["first_frame_rss"])
ratio = growth / int(v["bound"])
late = int(v["end_rss"]) - int(v["checkpoint_rss"])
print(f"memory while playing {sys.argv[2]} min (1x, then 8x, a seek every 20 s): peak growth "
      f"after the first frame {mib(growth):.1f} MiB, bound {mib(v['bound']):.1f} MiB, "
      f"ratio {ratio:.2f} (target <= 1.5) {'ok' if ratio <= 1.5 else 'OVER'}")
print(f"  growth from minute {float(v['checkpoint_minutes']):.1f} to the end (largest of the 20 s "
      f"before each): {mib(late):+.2f} MiB "
      f"(target <= 4 MiB) {'ok' if mib(late) <= 4 else 'OVER'}; resident set at the first frame "
      f"{mib(v['first_frame_rss']):.1f} MiB; {v['frames']} frames shown, {v['seeks']} seeks, "
      f"{v['resumed']} restarts after the end; waveform {v['waveform_entries']} levels, "
      f"done {v['waveform_done']}")
PY
exit 0
