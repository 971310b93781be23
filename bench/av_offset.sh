#!/usr/bin/env bash
# A/V offset of a capture: a full-screen window flashes and beeps 1 kHz together every
# 2 s (tests/fixtures/av_flash); a fresh capture of 60 s with system sound runs
# through the engine host as the program runs it, and a replay of that ring is then
# saved by the hotkey. Both the ring and the replay are measured on their own time
# lines (tests/support/media_events.py): flashes from the luma of each frame (the
# flash's grey ramp tells how long before the frame it began; a flash first seen more
# than the ramp's 60 ms after the frame before is left out, untimed), beeps from 1 ms
# RMS windows; each flash is paired with the nearest beep. Prints, for each, the first
# event's offset (sound minus picture), the mean, the spread and the change from the
# first event to the last. Targets: |first| <= 40 ms, |mean| <= 40 ms, change <= 20 ms
# over 60 s (<= 40 ms over 600 s). Needs DISPLAY (with a window manager), PULSE_SERVER
# with a default sink and xdotool, as scripts/bench.sh provides; ends exactly what it
# started.
#   KESTRAVA_BENCH_BIN          build folder (default: build)
#   KESTRAVA_AV_SECONDS         capture length (default 60, whole 5 s segments)
#   KESTRAVA_AV_MICROPHONE=1    three tracks: a microphone at 44.1 kHz (a source
#                               remapped from the sink's monitor, so it hears the
#                               beeps too) is mixed in; the voice track is measured too
set -uo pipefail
not_measured() {
    echo "A/V offset: not measured ($*)"
    exit 0
}
[ -n "${DISPLAY:-}" ] || not_measured "no DISPLAY"
[ -n "${PULSE_SERVER:-}" ] || not_measured "no PULSE_SERVER"
for tool in ffmpeg pactl python3 xdotool; do
    command -v "$tool" >/dev/null 2>&1 || not_measured "$tool missing"
done
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BIN=${KESTRAVA_BENCH_BIN:-$ROOT/build}
HOST=$BIN/fixtures/engine_host
FLASH=$BIN/fixtures/av_flash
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
    [ -z "${MIC_MODULE:-}" ] || pactl unload-module "$MIC_MODULE" 2>/dev/null
    [ -z "${OLD_SOURCE:-}" ] || pactl set-default-source "$OLD_SOURCE" 2>/dev/null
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

MIC_MODE=Off
TRACKS=0
if [ "${KESTRAVA_AV_MICROPHONE:-0}" = 1 ]; then
    OLD_SOURCE=$(pactl get-default-source 2>/dev/null)
    MIC_MODULE=$(pactl load-module module-remap-source source_name=kestrava_av_mic \
        "master=$(pactl get-default-sink).monitor" channels=1 rate=44100) ||
        not_measured "no microphone source"
    pactl set-default-source kestrava_av_mic
    MIC_MODE=Always
    TRACKS="0 2"
fi

export XDG_CONFIG_HOME=$WORK/xdg
mkdir -p "$XDG_CONFIG_HOME" "$WORK/media"
cat >"$WORK/config.json" <<JSON
{"codec": "libx264", "fps": 30, "buffer_secs": $((SECONDS_WANTED + 60)), "system_audio": true,
 "mic_mode": "$MIC_MODE", "window_exe": "", "out_dir": "$WORK/media"}
JSON

# The events run before the capture starts, as a game's would.
"$FLASH" >"$WORK/flash.out" 2>"$WORK/flash.err" &
PIDS+=($!)
wait_until 10 grep -qE '^(flash|late) 1 ' "$WORK/flash.out" ||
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
concat="concat:$(IFS='|'; echo "${parts[*]}")"

# A replay of the same ring, saved as the user saves one: by the hotkey.
xdotool keydown ctrl+shift+F10 sleep 0.25 keyup ctrl+shift+F10
REPLAY=
if wait_until 60 grep -q '^status: Сохранено: ' "$WORK/host.err"; then
    REPLAY=$(grep -m1 '^status: Сохранено: ' "$WORK/host.err" | sed 's/^status: Сохранено: //')
fi
echo quit >&4
exec 4>&-

export PYTHONPATH="$ROOT/tests/support"
python3 - "$concat" "$REPLAY" "$WORK" "$SECONDS_WANTED" $TRACKS <<'PY'
import os
import statistics
import sys

from media_events import measure

media = {"ring": sys.argv[1], "replay": sys.argv[2]}
seconds = int(sys.argv[4])
tracks = [int(t) for t in sys.argv[5:]]
# Change from the first event to the last: 20 ms over a minute, 40 ms over longer runs.
change_limit = 20 if seconds <= 60 else 40
for (kind, path), track in [(m, t) for m in media.items() for t in tracks]:
    name = f"{kind}, voice track" if track else kind
    if not path:
        print(f"A/V offset, {name}: not measured (no replay saved)")
        continue
    # The folder's name goes into a filter graph: no commas, no spaces.
    folder = os.path.join(sys.argv[3], f"{kind}-{track}")
    os.makedirs(folder, exist_ok=True)
    found = measure(path, folder, track)
    if found is None:
        print(f"A/V offset, {name}: not measured (FFmpeg could not read {path})")
        continue
    yavg, rms, flashes, beeps, offsets, untimed = found
    if not offsets:
        print(f"A/V offset, {name}: not measured ({len(flashes)} flashes, {len(beeps)} beeps, "
              f"{len(untimed)} untimed, none paired)")
        continue
    ms = [o * 1000 for _, o in offsets]
    start = min(yavg[0][0], rms[0][0])
    first, mean, change = ms[0], statistics.mean(ms), ms[-1] - ms[0]
    ok = abs(first) <= 40 and abs(mean) <= 40 and abs(change) <= change_limit
    frame_ms = (yavg[-1][0] - yavg[0][0]) / max(len(yavg) - 1, 1) * 1000
    print(f"A/V offset, {name} (sound minus picture): first event {first:+.1f} ms "
          f"at {offsets[0][0] - start:.2f} s, mean {mean:+.1f} ms, "
          f"spread {statistics.pstdev(ms):.1f} ms (min {min(ms):+.1f}, max {max(ms):+.1f}), "
          f"first to last {change:+.1f} ms over {len(ms)} events "
          f"({len(flashes)} flashes, {len(untimed)} untimed, {len(beeps)} beeps; "
          f"frames every {frame_ms:.1f} ms) "
          f"(target |first| <= 40 ms, |mean| <= 40 ms, change <= {change_limit} ms) "
          f"{'ok' if ok else 'OVER'}")
PY
exit 0
