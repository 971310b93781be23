#!/usr/bin/env bash
# A/V offset at the start of a capture: a full-screen window flashes white and beeps
# 1 kHz together every 2 s (bench/av_offset/av_flash); a fresh capture of 60 s with
# system sound runs through the engine host as the program runs it. Flashes are
# read from FFmpeg's signalstats YAVG per frame, beeps from 10 ms RMS windows of
# track a:0, both on the segments' own time line; each beep is paired with the
# nearest flash. Prints the first event's offset (sound minus picture), the mean and
# the spread. Target: |offset| <= 100 ms at the start, change <= 20 ms from the first
# event to the last. Needs DISPLAY (with a window manager) and PULSE_SERVER with a
# default sink, as scripts/bench.sh provides; ends exactly what it started.
#   KESTRAVA_BENCH_BIN          build folder (default: build)
#   KESTRAVA_AV_SECONDS         capture length (default 60, whole 5 s segments)
set -uo pipefail
not_measured() {
    echo "A/V offset: not measured ($*)"
    exit 0
}
[ -n "${DISPLAY:-}" ] || not_measured "no DISPLAY"
[ -n "${PULSE_SERVER:-}" ] || not_measured "no PULSE_SERVER"
for tool in ffmpeg pactl python3; do
    command -v "$tool" >/dev/null 2>&1 || not_measured "$tool missing"
done
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BIN=${KESTRAVA_BENCH_BIN:-$ROOT/build}
HOST=$BIN/fixtures/engine_host
FLASH=$BIN/bench/helpers/av_flash
for exe in "$HOST" "$FLASH"; do
    [ -x "$exe" ] || not_measured "$exe not built"
done
SECONDS_WANTED=${KESTRAVA_AV_SECONDS:-60}
SEGMENTS=$(((SECONDS_WANTED + 4) / 5))
pactl get-default-sink >/dev/null 2>&1 || not_measured "no default sink"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/kestrava-av-offset.XXXXXX") || not_measured "no temporary folder"
PIDS=()
cleanup() {
    exec 4>&-
    local i
    for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do kill "${PIDS[i]}" 2>/dev/null; done
    for p in "${PIDS[@]}"; do wait "$p" 2>/dev/null; done
    rm -rf "$WORK"
}
trap cleanup EXIT

# wait_until <seconds> <command...>
wait_until() {
    local end=$(($(date +%s%N) + $1 * 1000000000))
    shift
    until "$@" >/dev/null 2>&1; do
        [ "$(date +%s%N)" -lt $end ] || return 1
        sleep 0.1
    done
}

export XDG_CONFIG_HOME=$WORK/xdg
mkdir -p "$XDG_CONFIG_HOME" "$WORK/media"
cat >"$WORK/config.json" <<JSON
{"codec": "libx264", "fps": 30, "buffer_secs": 120, "system_audio": true,
 "mic_mode": "Off", "window_exe": "", "out_dir": "$WORK/media"}
JSON

# The events run before the capture starts, as a game's would.
"$FLASH" >"$WORK/flash.out" 2>"$WORK/flash.err" &
PIDS+=($!)
wait_until 10 grep -q '^flash 1$' "$WORK/flash.out" ||
    not_measured "the flashing window did not start: $(head -c 300 "$WORK/flash.err")"

mkfifo "$WORK/in"
"$HOST" "$WORK/config.json" <"$WORK/in" 2>"$WORK/host.err" >/dev/null &
PIDS+=($!)
exec 4>"$WORK/in"
wait_until 20 grep -q '^host: capture ' "$WORK/host.err" ||
    not_measured "no capture start: $(head -c 300 "$WORK/host.err")"
RING=$(grep -m1 '^host: capture ' "$WORK/host.err" | sed 's/^host: capture //')
last=$(printf 'seg%04d.ts' "$SEGMENTS")
wait_until $((SECONDS_WANTED + 60)) test -e "$RING/$last" ||
    not_measured "the capture did not reach $SECONDS_WANTED s: $(tail -c 300 "$WORK/host.err")"
mkdir -p "$WORK/segments"
parts=()
for ((n = 0; n < SEGMENTS; n++)); do
    f=$(printf 'seg%04d.ts' "$n")
    cp "$RING/$f" "$WORK/segments/$f" || not_measured "segment $f missing"
    parts+=("$WORK/segments/$f")
done
echo quit >&4
exec 4>&-
concat="concat:$(IFS='|'; echo "${parts[*]}")"

# Both measurements keep the file's timestamps, so they share one time line.
ffmpeg -nostdin -v error -copyts -i "$concat" -map 0:v:0 \
    -vf "scale=64:36,signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=$WORK/yavg.txt" \
    -f null - || not_measured "signalstats failed"
ffmpeg -nostdin -v error -copyts -i "$concat" -map 0:a:0 \
    -af "asetnsamples=n=480:p=0,astats=metadata=1:reset=1,ametadata=print:key=lavfi.astats.Overall.RMS_level:file=$WORK/rms.txt" \
    -f null - || not_measured "astats failed"

PYTHONPATH="$ROOT/bench/support" python3 - "$WORK/yavg.txt" "$WORK/rms.txt" <<'PY'
import statistics
import sys

from media_events import flashes_and_beeps

yavg, rms, flashes, beeps = flashes_and_beeps(sys.argv[1], sys.argv[2])
if not yavg or not rms:
    print("A/V offset: not measured (no frames or no sound read)")
    sys.exit(0)
offsets = []
for f in flashes:
    near = min(beeps, key=lambda b: abs(b - f), default=None)
    if near is not None and abs(near - f) < 0.5:
        offsets.append((f, near - f))
if not offsets:
    print(f"A/V offset: not measured ({len(flashes)} flashes, {len(beeps)} beeps, none paired)")
    sys.exit(0)
ms = [o * 1000 for _, o in offsets]
start = min(yavg[0][0], rms[0][0])
first_ms, last_ms = ms[0], ms[-1]
change = last_ms - first_ms
ok = abs(first_ms) <= 100 and abs(change) <= 20
frame_ms = (yavg[-1][0] - yavg[0][0]) / max(len(yavg) - 1, 1) * 1000
print(f"A/V offset (sound minus picture): first event {first_ms:+.0f} ms "
      f"at {offsets[0][0] - start:.2f} s into the capture, mean {statistics.mean(ms):+.1f} ms, "
      f"spread {statistics.pstdev(ms):.1f} ms (min {min(ms):+.0f}, max {max(ms):+.0f}), "
      f"first to last {change:+.0f} ms over {len(ms)} events "
      f"({len(flashes)} flashes, {len(beeps)} beeps; frames every {frame_ms:.1f} ms, "
      f"sound windows 10 ms) "
      f"(target |first| <= 100 ms, change <= 20 ms) {'ok' if ok else 'OVER'}")
print("A/V offset: video starts at {:.3f} s, audio at {:.3f} s on the file's time line".format(
    yavg[0][0], rms[0][0]))
PY
exit 0
