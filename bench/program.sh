#!/usr/bin/env bash
# The program's own figures: idle CPU while hidden in the tray with a capture running
# and the hotkey thread's wake-ups meanwhile, start-up to the first frame against a
# bare GLFW + ImGui window, and a second start against a running first against a bare
# socket connect + write. Runs in its own session bus, X server, window
# manager, sound server and StatusNotifier host, and ends exactly what it started.
#   KESTRAVA_BENCH_BIN             build folder (default: build)
#   KESTRAVA_BENCH_IDLE_SECONDS    idle measuring window (default 60)
#   KESTRAVA_BENCH_SETTLE_SECONDS  settle before it (default 10)
#   KESTRAVA_BENCH_STARTUP_RUNS    start-up runs (default 20)
#   KESTRAVA_BENCH_CONFIG          config.json (default {"codec": "libx264"}; for
#                                  example with "system_audio": false to leave the
#                                  sound path out of the idle figure)
set -uo pipefail
not_measured() {
    echo "not measured ($*)"
    exit 0
}
for tool in dbus-run-session Xvfb openbox xwininfo xdotool xprop hyperfine pulseaudio pactl \
    python3; do
    command -v "$tool" >/dev/null 2>&1 || not_measured "$tool missing"
done
if [ -z "${KESTRAVA_BENCH_BUS:-}" ]; then
    exec env KESTRAVA_BENCH_BUS=1 dbus-run-session -- bash "$0" "$@"
fi

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BIN=${KESTRAVA_BENCH_BIN:-$ROOT/build}
KESTRAVA=$BIN/kestrava
MIN_WINDOW=$BIN/bench/bench_min_window
SOCK_SEND=$BIN/bench/bench_sock_send
for exe in "$KESTRAVA" "$MIN_WINDOW" "$SOCK_SEND"; do
    [ -x "$exe" ] || not_measured "$exe not built"
done
IDLE_SECONDS=${KESTRAVA_BENCH_IDLE_SECONDS:-60}
SETTLE_SECONDS=${KESTRAVA_BENCH_SETTLE_SECONDS:-10}
RUNS=${KESTRAVA_BENCH_STARTUP_RUNS:-20}
CONFIG=${KESTRAVA_BENCH_CONFIG:-'{"codec": "libx264"}'}

WORK=$(mktemp -d "${TMPDIR:-/tmp}/kestrava-bench-program.XXXXXX")
PIDS=()
cleanup() {
    for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do kill "${PIDS[i]}" 2>/dev/null || true; done
    for p in "${PIDS[@]}"; do wait "$p" 2>/dev/null || true; done
    rm -rf "$WORK"
}
trap cleanup EXIT

# wait_until <seconds> <command...>
wait_until() {
    local end=$(($(date +%s%N) + $1 * 1000000000))
    shift
    until "$@" >/dev/null 2>&1; do
        [ "$(date +%s%N)" -lt $end ] || return 1
        sleep 0.02
    done
}
gone() { ! kill -0 "$1" 2>/dev/null || [ "$(cut -d' ' -f3 /proc/"$1"/stat 2>/dev/null)" = Z ]; }
# stop <pid>: TERM, then KILL after 10 s; reaps it.
stop() {
    kill -TERM "$1" 2>/dev/null || true
    wait_until 10 gone "$1" || kill -KILL "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}
verdict() { if python3 -c "import sys; sys.exit(0 if $1 else 1)"; then echo ok; else echo OVER; fi; }

export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/config XDG_RUNTIME_DIR=$WORK/run
mkdir -p "$HOME" "$XDG_CONFIG_HOME/Kestrava" "$XDG_RUNTIME_DIR"
chmod 0700 "$XDG_RUNTIME_DIR"
printf '%s\n' "$CONFIG" >"$XDG_CONFIG_HOME/Kestrava/config.json"
unset XDG_SESSION_TYPE WAYLAND_DISPLAY
export NO_AT_BRIDGE=1

# FFmpeg off PATH: a folder of links to every other program.
mkdir -p "$WORK/path"
IFS=: read -r -a path_dirs <<<"$PATH"
for d in "${path_dirs[@]}"; do
    for f in "$d"/*; do
        name=${f##*/}
        case $name in ffmpeg | ffprobe) continue ;; esac
        [ -x "$f" ] && [ ! -e "$WORK/path/$name" ] && ln -s "$f" "$WORK/path/$name"
    done
done
NOFF_PATH=$WORK/path

Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp 3>"$WORK/display" >/dev/null 2>&1 &
PIDS+=($!)
wait_until 20 test -s "$WORK/display" || not_measured "Xvfb did not start"
export DISPLAY=":$(tr -d '\n' <"$WORK/display")"
openbox --sm-disable >/dev/null 2>&1 &
PIDS+=($!)
wait_until 20 sh -c "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'" ||
    not_measured "openbox did not start"
mkdir -p "$WORK/pulse/server"
chmod 0700 "$WORK/pulse" "$WORK/pulse/server"
XDG_RUNTIME_DIR="$WORK/pulse/server" HOME="$WORK/pulse/server" pulseaudio -n --daemonize=no \
    --exit-idle-time=-1 \
    --load="module-native-protocol-unix socket=$WORK/pulse/native auth-anonymous=1" \
    --load="module-null-sink sink_name=kestrava_null rate=48000 channels=2" \
    >/dev/null 2>&1 &
PIDS+=($!)
export PULSE_SERVER="unix:$WORK/pulse/native"
wait_until 20 pactl info || not_measured "pulseaudio did not start"
pactl set-default-sink kestrava_null >/dev/null
/usr/bin/python3 "$ROOT/tests/tools/sni_watcher.py" serve "$WORK/sni" >/dev/null 2>&1 &
PIDS+=($!)
wait_until 10 sh -c "dbus-send --session --print-reply --dest=org.freedesktop.DBus \
    /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner \
    string:org.kde.StatusNotifierWatcher | grep -q true" || not_measured "no StatusNotifier host"

# cpu_ticks <pid>: utime + stime in clock ticks.
cpu_ticks() { sed 's/.*) //' /proc/"$1"/stat | awk '{print $12 + $13}'; }

# thread_wakes <pid> <thread name>: context switches (voluntary and not) of the
# process's thread of that name; empty when there is none. Each sleep of the thread
# that ends is one voluntary switch, so this counts its wake-ups.
thread_wakes() {
    local t
    for t in /proc/"$1"/task/*; do
        if [ "$(cat "$t/comm" 2>/dev/null)" = "$2" ]; then
            awk '/^(voluntary|nonvoluntary)_ctxt_switches:/ { n += $2 } END { print n }' "$t/status"
            return
        fi
    done
}
capture_running() { pgrep -P "$1" -f x11grab >/dev/null 2>&1; }
# thread_ticks <pid>: "tid name ticks" for each thread of the process.
thread_ticks() {
    local t
    for t in /proc/"$1"/task/*; do
        sed 's/.*) //' "$t/stat" 2>/dev/null |
            awk -v tid="${t##*/}" -v name="$(cat "$t/comm" 2>/dev/null)" \
                '{ gsub(/ /, "_", name); print tid, name, $12 + $13 }'
    done
}

# --- Idle CPU, hidden in the tray with a host and a capture running (FFmpeg on PATH;
# the program's own ticks leave its children out, so FFmpeg is not counted).
"$KESTRAVA" --tray >"$WORK/first.log" 2>&1 &
FIRST=$!
PIDS+=("$FIRST")
# A tray item that fails to register (seen on a loaded machine) leaves the program
# hidden all the same, so it is measured anyway, and said.
wait_until 60 test -s "$WORK/sni" || echo "idle CPU hidden: no tray item registered"
if gone "$FIRST"; then
    echo "idle CPU hidden: not measured (the program ended)"
else
    wait_until 60 capture_running "$FIRST" || echo "idle CPU hidden: no capture came up"
    sleep "$SETTLE_SECONDS"
    load=$(cut -d' ' -f1-3 /proc/loadavg)
    before=$(cpu_ticks "$FIRST")
    wakes_before=$(thread_wakes "$FIRST" kestrava-keys)
    thread_ticks "$FIRST" >"$WORK/threads.before"
    sleep "$IDLE_SECONDS"
    after=$(cpu_ticks "$FIRST")
    wakes_after=$(thread_wakes "$FIRST" kestrava-keys)
    thread_ticks "$FIRST" >"$WORK/threads.after"
    capture=no
    capture_running "$FIRST" && capture=yes
    pct=$(python3 -c "print(f'{($after - $before) / $(getconf CLK_TCK) / $IDLE_SECONDS * 100:.3f}')")
    echo "idle CPU hidden, capture running ($capture), FFmpeg excluded: $pct % of a core" \
        "over $IDLE_SECONDS s (target <= 0.3 %) $(verdict "$pct <= 0.3"); load average $load"
    # Where the ticks went: the busiest threads of the window.
    echo "  by thread (ticks of $(getconf CLK_TCK) a second):" "$(awk '
        NR == FNR { before[$1] = $3; next }
        { d = $3 - before[$1]; if (d > 0) print d, $2 }' "$WORK/threads.before" "$WORK/threads.after" |
        sort -rn | head -n 6 | awk '{ printf "%s %s; ", $2, $1 }')"
    if [ -n "$wakes_before" ] && [ -n "$wakes_after" ]; then
        rate=$(python3 -c "print(f'{($wakes_after - $wakes_before) / $IDLE_SECONDS:.2f}')")
        echo "hotkey thread wake-ups with no key pressed: $rate per second" \
            "(target 0) $(verdict "$rate == 0")"
    else
        echo "hotkey thread wake-ups: not measured (no thread named kestrava-keys)"
    fi
fi

# --- Second start against the running first.
median_ms() { python3 -c "import json,sys; print(f\"{json.load(open(sys.argv[1]))['results'][0]['median'] * 1000:.2f}\")" "$1"; }
SOCK=$(find "$XDG_RUNTIME_DIR" -name instance.sock 2>/dev/null | head -n1)
if [ -z "$SOCK" ] || gone "$FIRST"; then
    echo "second start: not measured (no running first instance)"
else
    PATH=$NOFF_PATH hyperfine -N --warmup 3 --runs 30 --export-json "$WORK/second.json" \
        "$KESTRAVA" >/dev/null 2>&1
    hyperfine -N --warmup 3 --runs 30 --export-json "$WORK/sock.json" \
        "$SOCK_SEND $SOCK" >/dev/null 2>&1
    if [ -s "$WORK/second.json" ] && [ -s "$WORK/sock.json" ]; then
        second=$(median_ms "$WORK/second.json")
        floor=$(median_ms "$WORK/sock.json")
        echo "second start: median $second ms, floor (connect + write) $floor ms" \
            "(target <= 50 ms) $(verdict "$second <= 50")"
    else
        echo "second start: not measured (hyperfine failed)"
    fi
fi
stop "$FIRST"

# --- Start-up to the first frame: exec until a window of the process is viewable.
viewable_window() {  # <pid> <title regex>
    local w
    for w in $(xdotool search --all --pid "$1" --name "$2" 2>/dev/null); do
        xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable' && return 0
    done
    return 1
}
startup_once() {  # <title regex> <program...>: prints milliseconds, or nothing
    local title=$1 start pid end
    shift
    start=$(date +%s%N)
    PATH=$NOFF_PATH "$@" >>"$WORK/startup.log" 2>&1 &
    pid=$!
    PIDS+=("$pid")
    end=$((start + 20000000000))
    until viewable_window "$pid" "$title"; do
        if [ "$(date +%s%N)" -ge $end ] || gone "$pid"; then
            stop "$pid"
            return
        fi
    done
    echo $((($(date +%s%N) - start) / 1000000))
    stop "$pid"
}
median() { python3 -c "import statistics,sys; v=[float(x) for x in sys.argv[1:]]; print(f'{statistics.median(v):.0f}' if v else '')" "$@"; }
program_ms=()
floor_ms=()
for ((r = 0; r < RUNS; r++)); do
    t=$(startup_once '^Kestrava$' "$KESTRAVA")
    [ -n "$t" ] && program_ms+=("$t")
    t=$(startup_once '^kestrava-min-window$' "$MIN_WINDOW" --window)
    [ -n "$t" ] && floor_ms+=("$t")
done
if [ ${#program_ms[@]} -eq 0 ] || [ ${#floor_ms[@]} -eq 0 ]; then
    echo "start-up to first frame: not measured (no viewable window)"
else
    p=$(median "${program_ms[@]}")
    f=$(median "${floor_ms[@]}")
    echo "start-up to first frame: median $p ms over ${#program_ms[@]} runs," \
        "floor (GLFW + ImGui, one frame) $f ms (target <= floor + 500 ms and <= 1000 ms)" \
        "$(verdict "$p <= $f + 500 and $p <= 1000")"
fi
exit 0
