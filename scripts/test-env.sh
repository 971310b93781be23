#!/usr/bin/env bash
# Private display, window manager and sound server for the tests; never the
# user's own (xdotool must not type into a real desktop).
#   scripts/test-env.sh start   starts them unless an earlier start left them;
#                               prints the variables to export
#   scripts/test-env.sh stop    ends exactly the processes it started
set -euo pipefail
cd "$(dirname "$0")/.."
state=build-test/test-env
mkdir -p "$state"

alive() { [ -n "${1:-}" ] && kill -0 "$1" 2>/dev/null; }
pid_of() { cat "$state/$1.pid" 2>/dev/null || true; }

wait_for() {  # wait_for <seconds> <command...>
    local limit=$1; shift
    local end=$((SECONDS + limit))
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -lt $end ] || return 1
        sleep 0.1
    done
}

start() {
    if alive "$(pid_of xvfb)" && alive "$(pid_of openbox)" && alive "$(pid_of pulseaudio)"; then
        cat "$state/env"
        return
    fi
    stop >/dev/null 2>&1 || true

    # Display: Xvfb tells the display number it took on fd 3.
    local dispfile="$state/display"
    rm -f "$dispfile"
    Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp 3>"$dispfile" \
        >"$state/xvfb.log" 2>&1 &
    echo $! >"$state/xvfb.pid"
    wait_for 20 test -s "$dispfile" || { echo "test-env: Xvfb did not start" >&2; exit 1; }
    export DISPLAY=":$(tr -d '\n' <"$dispfile")"

    openbox --sm-disable >"$state/openbox.log" 2>&1 &
    echo $! >"$state/openbox.pid"
    wait_for 20 sh -c "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'" ||
        { echo "test-env: openbox did not start" >&2; exit 1; }

    # Sound: a private runtime folder, so the user's server is never reached. Its
    # sockets need a short path whatever the checkout's: it lives under /tmp.
    local rt
    rt=$(mktemp -d /tmp/kestrava-test.XXXXXX)
    echo "$rt" >"$state/runtime-dir"
    mkdir -p "$rt/server"
    chmod 0700 "$rt" "$rt/server"
    # The daemon keeps its own state in server/; clients reach it by the socket.
    # No session bus for it: one found through the X display would be shared with
    # the daemons that tests start themselves.
    DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent \
        XDG_RUNTIME_DIR="$rt/server" HOME="$rt/server" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
        --load="module-native-protocol-unix socket=$rt/pulse auth-anonymous=1" \
        --load="module-null-sink sink_name=kestrava_null rate=48000 channels=2" \
        >"$state/pulseaudio.log" 2>&1 &
    echo $! >"$state/pulseaudio.pid"
    export PULSE_SERVER="unix:$rt/pulse"
    wait_for 20 pactl info || { echo "test-env: pulseaudio did not start" >&2; exit 1; }
    pactl set-default-sink kestrava_null >/dev/null

    printf 'export DISPLAY=%q\nexport PULSE_SERVER=%q\nexport XDG_RUNTIME_DIR=%q\n' \
        "$DISPLAY" "$PULSE_SERVER" "$rt" >"$state/env"
    cat "$state/env"
}

stop() {
    local name pid
    for name in pulseaudio openbox xvfb; do
        pid=$(pid_of "$name")
        if alive "$pid"; then
            kill "$pid" 2>/dev/null || true
            for _ in $(seq 50); do alive "$pid" || break; sleep 0.1; done
            alive "$pid" && kill -9 "$pid" 2>/dev/null || true
        fi
        rm -f "$state/$name.pid"
    done
    local rt
    rt=$(cat "$state/runtime-dir" 2>/dev/null || true)
    case "$rt" in /tmp/kestrava-test.*) rm -rf "$rt" ;; esac
    rm -f "$state/env" "$state/runtime-dir"
}

case "${1:-}" in
    start) start ;;
    stop) stop ;;
    *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
