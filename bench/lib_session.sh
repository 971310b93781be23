# Shared by the window benchmarks (bench/program.sh, bench/frame_idle.sh): a session
# bus, X server, window manager and sound server of their own, private folders, a
# PATH without FFmpeg, and the helpers that measure a process. Source it first thing,
# after setting BENCH_TOOLS (the programs the script needs) and CONFIG (config.json);
# it re-runs the script under dbus-run-session and ends exactly what it started.
set -uo pipefail
not_measured() {
    echo "not measured ($*)"
    exit 0
}
for tool in dbus-run-session Xvfb openbox xwininfo xdotool xprop pulseaudio pactl python3 \
    ${BENCH_TOOLS:-}; do
    command -v "$tool" >/dev/null 2>&1 || not_measured "$tool missing"
done
if [ -z "${KESTRAVA_BENCH_BUS:-}" ]; then
    exec env KESTRAVA_BENCH_BUS=1 dbus-run-session -- bash "$0" "$@"
fi

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BIN=${KESTRAVA_BENCH_BIN:-$ROOT/build}
KESTRAVA=$BIN/kestrava
MIN_WINDOW=$BIN/bench/bench_min_window
IDLE_SECONDS=${KESTRAVA_BENCH_IDLE_SECONDS:-60}
SETTLE_SECONDS=${KESTRAVA_BENCH_SETTLE_SECONDS:-10}

WORK=$(mktemp -d "${TMPDIR:-/tmp}/kestrava-bench-$(basename "$0" .sh).XXXXXX")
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
CONFIG=${CONFIG:-'{"codec": "libx264"}'}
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

# cpu_ticks <pid>: utime + stime in clock ticks (its children are not counted).
cpu_ticks() { sed 's/.*) //' /proc/"$1"/stat | awk '{print $12 + $13}'; }
# thread_ticks <pid>: "tid name ticks" for each thread of the process.
thread_ticks() {
    local t
    for t in /proc/"$1"/task/*; do
        sed 's/.*) //' "$t/stat" 2>/dev/null |
            awk -v tid="${t##*/}" -v name="$(cat "$t/comm" 2>/dev/null)" \
                '{ gsub(/ /, "_", name); print tid, name, $12 + $13 }'
    done
}
# busiest_threads <before> <after>: the six threads that took most ticks between two
# thread_ticks listings, "name ticks; ...".
busiest_threads() {
    awk 'NR == FNR { before[$1] = $3; next }
        { d = $3 - before[$1]; if (d > 0) print d, $2 }' "$1" "$2" |
        sort -rn | head -n 6 | awk '{ printf "%s %s; ", $2, $1 }'
}
capture_running() { pgrep -P "$1" -f x11grab >/dev/null 2>&1; }

# A StatusNotifier host on the session bus, as a desktop with a tray has; its
# registrations go to $WORK/sni.
start_tray_host() {
    /usr/bin/python3 "$ROOT/tests/tools/sni_watcher.py" serve "$WORK/sni" >/dev/null 2>&1 &
    PIDS+=($!)
    wait_until 10 sh -c "dbus-send --session --print-reply --dest=org.freedesktop.DBus \
        /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner \
        string:org.kde.StatusNotifierWatcher | grep -q true" || not_measured "no StatusNotifier host"
}
