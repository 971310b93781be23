#!/usr/bin/env bash
# Hotkey to file: on a private Xvfb (1280x720x24) with openbox, the engine host
# captures the whole screen while FFplay shows a moving test picture on all of it (a
# game in play; KESTRAVA_BENCH_STILL=1 leaves the screen still); `xdotool keydown ctrl+shift+F10` until the replay's final
# .mp4 appears (looked for every 10 ms), 10 presses 3 s apart. The floor of a press is
# the designed 1.0 s (the end mark 0.4 s after the press, and the 0.6 s the ring must
# be written past it) plus the same join run by hand right after the save, its argv
# from `bench_replay_save --print-argv`. Ends exactly what it started.
#   KESTRAVA_BENCH_BIN      build folder (default: build)
#   KESTRAVA_BENCH_PRESSES  presses (default 10)
#   KESTRAVA_BENCH_STILL    1: no moving picture
set -uo pipefail
export LC_ALL=C
not_measured() {
    echo "hotkey to file: not measured ($*)"
    exit 0
}
STILL=${KESTRAVA_BENCH_STILL:-0}
tools="Xvfb openbox xdotool xprop awk"
[ "$STILL" = 1 ] || tools="$tools ffplay"
for tool in $tools; do
    command -v "$tool" >/dev/null 2>&1 || not_measured "$tool missing"
done

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BIN=${KESTRAVA_BENCH_BIN:-$ROOT/build}
HOST=$BIN/fixtures/engine_host
PRINT_ARGV=$BIN/bench/bench_replay_save
for exe in "$HOST" "$PRINT_ARGV"; do
    [ -x "$exe" ] || not_measured "$exe not built"
done
PRESSES=${KESTRAVA_BENCH_PRESSES:-10}
BUFFER_SECS=10
COMBO=ctrl+shift+F10

SCRATCH=${KESTRAVA_TEST_SCRATCH:-${TMPDIR:-/tmp}}
mkdir -p "$SCRATCH"
WORK=$(mktemp -d "$SCRATCH/hotkey_latency.XXXXXX") || not_measured "no scratch folder"
OUT=$WORK/media
ERR=$WORK/host.err
PIDS=()
HOST_PID=
cleanup() {
    local i
    if [ -n "$HOST_PID" ]; then
        echo quit >&4 2>/dev/null
        exec 4>&-
        for i in $(seq 100); do
            kill -0 "$HOST_PID" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "$HOST_PID" 2>/dev/null
        wait "$HOST_PID" 2>/dev/null
    fi
    for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do kill "${PIDS[i]}" 2>/dev/null; done
    for p in "${PIDS[@]}"; do wait "$p" 2>/dev/null; done
    rm -rf "$WORK"
}
trap cleanup EXIT

export XDG_CONFIG_HOME=$WORK/xdg
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent
unset DBUS_SESSION_BUS_ADDRESS PULSE_SERVER WAYLAND_DISPLAY XDG_SESSION_TYPE
mkdir -p "$OUT" "$XDG_CONFIG_HOME" "$WORK/hand"

# Microseconds since the epoch, without starting a process.
now_us() { echo "${EPOCHREALTIME/./}"; }
# Microseconds as Unix seconds with six decimals.
seconds_text() { printf '%d.%06d' $(($1 / 1000000)) $(($1 % 1000000)); }

Xvfb -displayfd 5 -screen 0 1280x720x24 -nolisten tcp -noreset 5>"$WORK/display" 2>/dev/null &
PIDS+=($!)
for i in $(seq 200); do [ -s "$WORK/display" ] && break; sleep 0.1; done
[ -s "$WORK/display" ] || not_measured "Xvfb did not start"
DISPLAY=:$(head -n1 "$WORK/display")
export DISPLAY
openbox --sm-disable >/dev/null 2>&1 &
PIDS+=($!)
for i in $(seq 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done

picture="a still screen"
if [ "$STILL" != 1 ]; then
    SDL_AUDIODRIVER=dummy ffplay -hide_banner -loglevel error -an -fs -window_title Game \
        -f lavfi -i testsrc2=s=1280x720:r=30 </dev/null >/dev/null 2>&1 &
    PIDS+=($!)
    for i in $(seq 200); do
        xdotool search --name '^Game$' >/dev/null 2>&1 && break
        sleep 0.1
    done
    picture="a moving test picture"
fi

cat >"$WORK/config.json" <<JSON
{"codec": "libx264", "fps": 30, "buffer_secs": $BUFFER_SECS, "system_audio": false,
 "out_dir": "$OUT"}
JSON
mkfifo "$WORK/in"
"$HOST" "$WORK/config.json" <"$WORK/in" 2>>"$ERR" >/dev/null &
HOST_PID=$!
exec 4>"$WORK/in"

RING=
for i in $(seq 600); do
    RING=$(grep -m1 '^host: capture ' "$ERR" 2>/dev/null)
    [ -n "$RING" ] && break
    kill -0 "$HOST_PID" 2>/dev/null || break
    sleep 0.05
done
[ -n "$RING" ] || not_measured "the host started no capture"
RING=${RING#host: capture }
# More than the buffer in the ring before the first press.
sleep $((BUFFER_SECS + 5))

shopt -s nullglob
declare -A known=()
latencies=()
floors=()
missed=0
prev_end=0
for ((n = 1; n <= PRESSES; n++)); do
    t0=$(now_us)
    xdotool keydown "$COMBO"
    (
        sleep 0.25
        xdotool keyup "$COMBO"
    ) &
    keyup=$!
    saved=
    deadline=$((t0 + 10000000))
    while [ -z "$saved" ]; do
        for f in "$OUT"/Replays/*/*.mp4; do
            [ -n "${known[$f]:-}" ] && continue
            known[$f]=1
            saved=$f
        done
        [ -n "$saved" ] && break
        [ "$(now_us)" -lt $deadline ] || break
        sleep 0.01
    done
    t1=$(now_us)
    wait "$keyup"
    end=$((t0 + 400000))
    if [ -z "$saved" ]; then
        missed=$((missed + 1))
        echo "press $n: no file within 10 s"
    else
        latency=$((t1 - t0))
        # The same span joined by hand, in the ring's folder, while the capture runs.
        mapfile -t join < <("$PRINT_ARGV" --print-argv "$RING" "$BUFFER_SECS" \
            "$(seconds_text "$prev_end")" "$(seconds_text "$end")" "$WORK/hand/hand_$n.mp4")
        if [ ${#join[@]} -lt 2 ]; then
            echo "press $n: no hand join planned"
            missed=$((missed + 1))
        else
            h0=$(now_us)
            (cd "${join[0]}" && exec "${join[@]:1}") </dev/null >/dev/null 2>>"$WORK/hand.err"
            status=$?
            h1=$(now_us)
            rm -f "$RING/hand_$n.txt" "$WORK/hand/hand_$n.mp4.part"
            if [ $status -ne 0 ]; then
                echo "press $n: the hand join failed: $(tail -n1 "$WORK/hand.err")"
                missed=$((missed + 1))
            else
                floor=$((1000000 + h1 - h0))
                latencies+=("$latency")
                floors+=("$floor")
                printf 'press %d: %.3f s to %s, floor %.3f s (hand join %.3f s)\n' "$n" \
                    "$(seconds_text "$latency")" "${saved##*/}" "$(seconds_text "$floor")" \
                    "$(seconds_text $((h1 - h0)))"
            fi
        fi
    fi
    prev_end=$end
    rest=$((t0 + 3000000 - $(now_us)))
    [ $rest -gt 0 ] && sleep "$(seconds_text $rest)"
done

refused=$(grep -c '^status: Не удалось сохранить' "$ERR")
[ ${#latencies[@]} -gt 0 ] || not_measured "no press gave a file; $refused saves failed"
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
lat=$(median "${latencies[@]}")
flo=$(median "${floors[@]}")
awk -v picture="$picture" -v l="$lat" -v f="$flo" -v n="${#latencies[@]}" -v missed="$missed" -v refused="$refused" \
    'BEGIN {
        r = l / f
        printf "hotkey to file (%s): median %.0f ms over %d presses, floor (1.0 s + hand join) " \
            "median %.0f ms: %.2fx (limit 1.40x) %s", picture, l / 1000, n, f / 1000, r,
            (r <= 1.4 ? "ok" : "OVER")
        if (missed > 0 || refused > 0) printf "; %d presses without a file, %d saves failed", missed, refused
        printf "\n"
    }'
exit 0
