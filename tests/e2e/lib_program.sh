# Shared by tests/e2e/program_*.sh: each script runs in its own session bus, with its
# own Xvfb, openbox and folders, and ends exactly the processes it started.
# Source it first thing; it re-runs the script under dbus-run-session.
set -euo pipefail
if [ -z "${KESTRAVA_E2E_BUS:-}" ]; then
    exec env KESTRAVA_E2E_BUS=1 dbus-run-session -- bash "$0" "$@"
fi

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BIN=${KESTRAVA_TEST_BIN:-$ROOT/build}
KESTRAVA=${KESTRAVA_E2E_PROGRAM:-$BIN/kestrava}
PYTHON=/usr/bin/python3
mkdir -p "${KESTRAVA_TEST_SCRATCH:-/tmp}"
WORK=$(mktemp -d "${KESTRAVA_TEST_SCRATCH:-/tmp}/e2e-$(basename "$0" .sh).XXXXXX")
# Sockets (the runtime folder's, PulseAudio's) need a short path whatever WORK's.
SOCKETS=$(mktemp -d /tmp/kestrava-test.XXXXXX)
ARTEFACTS=${KESTRAVA_TEST_SCRATCH:-/tmp}/artefacts
PIDS=()
KPID=

cleanup() {
    local status=$?
    for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do
        kill "${PIDS[i]}" 2>/dev/null || true
    done
    for p in "${PIDS[@]}"; do wait "$p" 2>/dev/null || true; done
    rm -rf "$SOCKETS"
    if [ $status -eq 0 ]; then rm -rf "$WORK"; else echo "kept $WORK" >&2; fi
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    [ -f "$WORK/kestrava.log" ] && sed 's/^/  kestrava: /' "$WORK/kestrava.log" >&2
    exit 1
}
pass() { echo "ok: $*"; }

# wait_until <seconds> <command...>: true once the command succeeds.
wait_until() {
    local limit=$1; shift
    local end=$(($(date +%s%N) + limit * 1000000000))
    until "$@" >/dev/null 2>&1; do
        [ "$(date +%s%N)" -lt $end ] || return 1
        sleep 0.05
    done
}

export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/config XDG_RUNTIME_DIR=$SOCKETS/run
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 0700 "$XDG_RUNTIME_DIR"
DATA=$XDG_CONFIG_HOME/Kestrava

# Settings for the run: the software encoder (no GPU here) and any extra keys.
seed_config() {  # [extra JSON members]
    mkdir -p "$DATA"
    printf '{"codec": "libx264"%s}\n' "${1:+, $1}" >"$DATA/config.json"
}
seed_config
unset XDG_SESSION_TYPE WAYLAND_DISPLAY PULSE_SERVER
export NO_AT_BRIDGE=1

start_x() {
    rm -f "$WORK/display"
    Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp 3>"$WORK/display" >/dev/null 2>&1 &
    XPID=$!
    PIDS+=("$XPID")
    wait_until 20 test -s "$WORK/display" || fail "Xvfb did not start"
    export DISPLAY=":$(tr -d '\n' <"$WORK/display")"
    openbox --sm-disable >/dev/null 2>&1 &
    PIDS+=($!)
    wait_until 60 sh -c "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'" ||
        fail "openbox did not start"
    [ -n "${PULSE_SERVER:-}" ] || start_pulse
}

# A private PulseAudio with the null sink the capture records from.
start_pulse() {
    local rt=$SOCKETS/pulse
    mkdir -p "$rt/server"
    chmod 0700 "$rt" "$rt/server"
    XDG_RUNTIME_DIR="$rt/server" HOME="$rt/server" pulseaudio -n --daemonize=no \
        --exit-idle-time=-1 \
        --load="module-native-protocol-unix socket=$rt/native auth-anonymous=1" \
        --load="module-null-sink sink_name=kestrava_null rate=48000 channels=2" \
        >"$WORK/pulseaudio.log" 2>&1 &
    PIDS+=($!)
    export PULSE_SERVER="unix:$rt/native"
    wait_until 20 pactl info || fail "pulseaudio did not start"
    pactl set-default-sink kestrava_null >/dev/null
}

watcher_owned() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.kde.StatusNotifierWatcher | grep -q true
}

start_watcher() {  # [--refuse N] [--stall N]
    $PYTHON "$ROOT/tests/tools/sni_watcher.py" serve "$WORK/sni" "$@" >/dev/null &
    WATCHER=$!
    PIDS+=("$WATCHER")
    wait_until 10 watcher_owned || fail "the watcher did not take its name"
}

sni() { $PYTHON "$ROOT/tests/tools/sni_watcher.py" "$1" "$WORK/sni" "${@:2}"; }

start_kestrava() {
    rm -f "$WORK/sni"
    "$KESTRAVA" "$@" >>"$WORK/kestrava.log" 2>&1 &
    KPID=$!
    PIDS+=("$KPID")
}

# The program has ended: gone, or a zombie waiting for us.
ended() {
    local state
    state=$(cut -d' ' -f3 /proc/"$KPID"/stat 2>/dev/null) || return 0
    [ -z "$state" ] || [ "$state" = Z ]
}

# Waits for the program to end and sets EXIT_CODE ("timeout" when it did not).
wait_exit() {  # <seconds>
    EXIT_CODE=timeout
    wait_until "$1" ended || return 0
    EXIT_CODE=0
    wait "$KPID" || EXIT_CODE=$?
}

# The main window of the running program: the largest top-level titled "Kestrava"
# (GTK's own small windows share the title and class).
main_window() {
    local best= best_area=0
    for w in $(xdotool search --all --pid "$KPID" --name '^Kestrava$' 2>/dev/null); do
        local geom
        geom=$(xwininfo -id "$w" 2>/dev/null | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w*h}')
        if [ "${geom:-0}" -gt "$best_area" ]; then best=$w best_area=$geom; fi
    done
    [ -n "$best" ] && echo "$best"
}
has_main_window() { main_window >/dev/null; }
viewable() { xwininfo -id "$1" | grep -q 'Map State: IsViewable'; }
unmapped() { xwininfo -id "$1" | grep -q 'Map State: IsUnMapped'; }
wm_state() { xprop -id "$1" WM_STATE 2>/dev/null | awk '/window state:/{print $3}'; }
is_state() { [ "$(wm_state "$1")" = "$2" ]; }
maximised() {
    local state
    state=$(xprop -id "$1" _NET_WM_STATE)
    [[ $state == *_NET_WM_STATE_MAXIMIZED_VERT* && $state == *_NET_WM_STATE_MAXIMIZED_HORZ* ]]
}
window_size() { xwininfo -id "$1" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}'; }

# Starts the program and waits for its window to be viewable (the first pass ran).
start_shown() {
    start_kestrava "$@"
    wait_until 20 has_main_window || fail "no main window"
    W=$(main_window)
    wait_until 20 viewable "$W" || fail "the window did not become viewable"
}

ffmpeg_children() { pgrep -P "$KPID" -x ffmpeg || true; }
has_ffmpeg() { [ -n "$(ffmpeg_children)" ]; }
# FFmpeg runs now or comes back within a few seconds (a restart).
capture_alive() { wait_until 5 has_ffmpeg; }
# The capture's FFmpeg, once it runs.
capture_ffmpeg() {
    wait_until 20 has_ffmpeg || fail "no capture FFmpeg"
    ffmpeg_children | head -n1
}
gone() { ! kill -0 "$1" 2>/dev/null || [ "$(cut -d' ' -f3 /proc/"$1"/stat 2>/dev/null)" = Z ]; }
