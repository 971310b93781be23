#!/usr/bin/env bash
# CPU of playing: 50 s of a 1080p60 h264 file made like a software capture, played
# at 1x in the player demo.
#   - The picture decoder: its utime + stime from /proc, read until the presentation
#     log reaches 50 s, against the same argv with "-t 50" and output /dev/null run
#     by hand (its rusage; the median of a few runs). Target <= 1.1x.
#   - The sound decoder: the same against its own argv run by hand (reported).
#   - The demo's own CPU (its FFmpeg children are not counted) from 5 s to 50 s of
#     the log (as its frames are sampled), against bench/player/frame_floor: the same picture argv's output read
#     on one thread and each frame uploaded into one texture at its time and drawn
#     across a window of the demo's size, over the same frames. Target <= 1.3x.
# Runs in its own X server, window manager and sound server; ends what it started.
#   KESTRAVA_BENCH_BIN             build folder (default: build)
#   KESTRAVA_PLAYER_CPU_SECONDS    seconds played (default 50)
#   KESTRAVA_PLAYER_CPU_RUNS       hand runs of each decoder (default 3)
BENCH_TOOLS=ffmpeg
source "$(dirname "$0")/lib_session.sh"
source "$(dirname "$0")/lib_player.sh"
PLAY=${KESTRAVA_PLAYER_CPU_SECONDS:-50}
RUNS=${KESTRAVA_PLAYER_CPU_RUNS:-3}
FLOOR=$HELPERS/player_frame_floor
for exe in "$PLAYER_DEMO" "$FLOOR"; do
    [ -x "$exe" ] || not_measured "$exe not built"
done
FILE=$(capture_file) || not_measured "the 1080p60 file could not be made"
TCK=$(getconf CLK_TCK)

# The last presented pts of the demo's log, 0 before the first.
last_pts() { grep -v '^#' "$WORK/present.log" 2>/dev/null | tail -n 1 | awk '{print ($2 == "" ? 0 : $2)}'; }
reached() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a >= b) }'; }

"$PLAYER_DEMO" "$FILE" --play --quit-after $((PLAY + 60)) --log "$WORK/present.log" \
    >"$WORK/demo.out" 2>&1 &
DEMO=$!
PIDS+=("$DEMO")
wait_until 30 demo_child "$DEMO" rawvideo ||
    not_measured "the demo started no picture decoder: $(tail -c 300 "$WORK/demo.out")"
tr '\0' '\t' <"/proc/$(demo_child "$DEMO" rawvideo)/cmdline" >"$WORK/picture.argv"
if wait_until 10 demo_child "$DEMO" f32le; then
    tr '\0' '\t' <"/proc/$(demo_child "$DEMO" f32le)/cmdline" >"$WORK/sound.argv"
fi

# The ticks of every decoder seen, by pid (a lag restart brings a new one).
declare -A picture_ticks sound_ticks
sample_children() {
    local p t
    p=$(demo_child "$DEMO" rawvideo) && t=$(cpu_ticks "$p" 2>/dev/null) && picture_ticks[$p]=$t
    p=$(demo_child "$DEMO" f32le) && t=$(cpu_ticks "$p" 2>/dev/null) && sound_ticks[$p]=$t
}
sum() { local n=0 v; for v in "$@"; do n=$((n + v)); done; echo $n; }

demo_from= demo_to=
limit=$(($(date +%s) + PLAY + 60))
while ! gone "$DEMO" && [ "$(date +%s)" -lt $limit ]; do
    sample_children
    pts=$(last_pts)
    pts=${pts:-0}
    if [ -z "$demo_from" ] && reached "$pts" 5; then
        demo_from=$(cpu_ticks "$DEMO")
        pts_from=$pts
        thread_ticks "$DEMO" >"$WORK/threads.before"
        from_ns=$(date +%s%N)
    fi
    if reached "$pts" "$PLAY"; then
        demo_to=$(cpu_ticks "$DEMO")
        pts_to=$pts
        thread_ticks "$DEMO" >"$WORK/threads.after"
        to_ns=$(date +%s%N)
        break
    fi
    sleep 0.05
done
stop "$DEMO"
[ -n "$demo_to" ] || not_measured "the log did not reach $PLAY s: $(grep -v '^#' "$WORK/present.log" | tail -n 1)"
PICTURE_TICKS=$(sum "${picture_ticks[@]}")
SOUND_TICKS=$(sum "${sound_ticks[@]:-0}")

# hand_cpu <argv file>: the median CPU seconds of RUNS runs of the argv with
# "-t PLAY" and output /dev/null.
hand_cpu() {
    python3 - "$1" "$PLAY" "$RUNS" <<'PY'
import os, statistics, subprocess, sys
argv = open(sys.argv[1]).read().rstrip("\t\n").split("\t")
assert argv[-1] == "-", argv
# -y: FFmpeg asks before it writes over /dev/null.
argv = argv[:1] + ["-y"] + argv[1:-1] + ["-t", sys.argv[2], "/dev/null"]
times = []
for _ in range(int(sys.argv[3])):
    p = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    if status != 0:
        sys.exit(1)
    times.append(usage.ru_utime + usage.ru_stime)
print(f"{statistics.median(times):.2f}")
PY
}

ratio_line() {  # <what> <measured s> <floor s> <target or empty>
    local ratio
    ratio=$(python3 -c "print(f'{$2 / max($3, 0.001):.2f}')")
    if [ -n "$4" ]; then
        echo "$1: ${2} s, by hand ${3} s, ratio ${ratio}x (target <= $4x) $(verdict "$ratio <= $4")"
    else
        echo "$1: ${2} s, by hand ${3} s, ratio ${ratio}x (reported)"
    fi
}

picture=$(python3 -c "print(f'{$PICTURE_TICKS / $TCK:.2f}')")
if hand=$(hand_cpu "$WORK/picture.argv"); then
    ratio_line "picture decoding CPU, $PLAY s of 1080p60 at 1x (${#picture_ticks[@]} decoder(s))" \
        "$picture" "$hand" 1.1
else
    echo "picture decoding CPU: not measured (the hand run failed)"
fi
if [ -s "$WORK/sound.argv" ]; then
    sound=$(python3 -c "print(f'{$SOUND_TICKS / $TCK:.2f}')")
    if hand=$(hand_cpu "$WORK/sound.argv"); then
        ratio_line "sound decoding CPU (${#sound_ticks[@]} decoder(s))" "$sound" "$hand" ""
    else
        echo "sound decoding CPU: not measured (the hand run failed)"
    fi
else
    echo "sound decoding CPU: not measured (no sound decoder seen)"
fi

# The floor over the same frames: those the demo presented while it was measured.
read -r SIZE FPS < <(python3 - "$WORK/picture.argv" <<'PY'
import re, sys
vf = re.search(r"fps=([0-9.]+),scale=(\d+):(\d+)", open(sys.argv[1]).read())
print(f"{vf[2]}x{vf[3]}", vf[1])
PY
)
mapfile -d $'\t' -t argv < <(tr -d '\n' <"$WORK/picture.argv")
skip=$(python3 -c "print(round($pts_from * $FPS))")
frames=$(python3 -c "print(round(($pts_to - $pts_from) * $FPS))")
# The demo's client area: "# window <x> <y> <width> <height>" in its log.
WINDOW=$(grep '^# window ' "$WORK/present.log" | tail -n 1 | awk '{print $5 "x" $6}')
floor=$("$FLOOR" --size "$SIZE" --window "${WINDOW:-$SIZE}" --fps "$FPS" --skip "$skip" --frames "$frames" -- "${argv[@]}" \
    2>"$WORK/floor.err" | awk '/^cpu /{print $2, $4, $6}')
read -r floor_cpu floor_wall floor_frames <<<"$floor"
demo=$(python3 -c "print(f'{($demo_to - $demo_from) / $TCK:.2f}')")
wall=$(python3 -c "print(f'{($to_ns - $from_ns) / 1e9:.1f}')")
if [ -n "$floor_cpu" ] && [ "${floor_frames:-0}" -gt 0 ]; then
    ratio=$(python3 -c "print(f'{$demo / max($floor_cpu, 0.001):.2f}')")
    echo "demo's own CPU while playing (FFmpeg excluded), $pts_from s to $pts_to s of the log" \
        "($wall s): $demo s, floor $floor_cpu s over $floor_frames frames ($floor_wall s)," \
        "ratio ${ratio}x (target <= 1.3x) $(verdict "$ratio <= 1.3");" \
        "load average $(cut -d' ' -f1-3 /proc/loadavg)"
    echo "  the demo by thread (ticks of $TCK a second):" \
        "$(busiest_threads "$WORK/threads.before" "$WORK/threads.after")"
else
    echo "demo's own CPU while playing: $demo s over $wall s; floor not measured:" \
        "$(tail -c 300 "$WORK/floor.err")"
fi
exit 0
