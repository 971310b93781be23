# Shared steps of the save scenarios (saves_*.sh): a private Xvfb with openbox, the
# test window run as Game.exe, the engine host fed through a FIFO, waits on its
# stderr lines and checks of the files it writes. Every process started here is
# ended by its pid when the script exits.
set -u

BIN=${KESTRAVA_TEST_BIN:?}
HOST=$BIN/fixtures/engine_host
WORK=$(mktemp -d "${KESTRAVA_TEST_SCRATCH:?}/saves.XXXXXX")
OUT=$WORK/media
ERR=$WORK/host.err
PIDS=()
HOST_PID=
MONTH=$(date +%Y-%m)
export XDG_CONFIG_HOME=$WORK/xdg
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent
unset DBUS_SESSION_BUS_ADDRESS PULSE_SERVER
mkdir -p "$OUT" "$XDG_CONFIG_HOME"

cleanup() {
    local status=$?
    exec 4>&-
    [ -n "$HOST_PID" ] && kill -9 "$HOST_PID" 2>/dev/null
    local i
    for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do kill "${PIDS[i]}" 2>/dev/null; done
    wait 2>/dev/null
    if [ "$status" -eq 0 ]; then
        rm -rf "$WORK"
    else
        echo "--- host stderr ($WORK kept) ---"
        cat "$ERR" 2>/dev/null
        echo "--- presses ---"
        cat "$WORK/presses" 2>/dev/null
    fi
    exit "$status"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Xvfb 1280x720x24 on a free display, openbox on it, the game window with any extra
# test-window options given.
start_desktop() {
    Xvfb -displayfd 5 -screen 0 1280x720x24 -nolisten tcp -noreset 5>"$WORK/display" 2>/dev/null &
    PIDS+=($!)
    local i
    for i in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
    [ -s "$WORK/display" ] || fail "Xvfb did not start"
    export DISPLAY=:$(head -n1 "$WORK/display")
    openbox --sm-disable >/dev/null 2>&1 &
    PIDS+=($!)
    for i in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        sleep 0.1
    done
    cp "$BIN/fixtures/test_window" "$WORK/Game.exe"
    "$WORK/Game.exe" --title Game --size 640x480 --color 336699 "$@" >/dev/null 2>&1 &
    PIDS+=($!)
}

# config.json: libx264 at 30 fps, the given ring length, no capture sound.
write_config() {
    cat >"$WORK/config.json" <<JSON
{"codec": "libx264", "fps": 30, "buffer_secs": $1, "window_exe": "Game.exe",
 "system_audio": false, "out_dir": "$OUT"}
JSON
}

# The host with its stdin on a FIFO held open by fd 4; stderr appended to $ERR.
start_host() {
    rm -f "$WORK/in"
    mkfifo "$WORK/in"
    "$HOST" "$WORK/config.json" <"$WORK/in" 2>>"$ERR" >/dev/null &
    HOST_PID=$!
    exec 4>"$WORK/in"
}

send() { echo "$1" >&4; }

# Number of stderr lines equal to $1.
count_line() { grep -cxF -- "$1" "$ERR" 2>/dev/null; }

# Waits up to $2 s until stderr holds the line $1 at least ${3:-1} times.
wait_line() {
    local want=${3:-1} i
    for i in $(seq $(($2 * 20))); do
        [ "$(count_line "$1")" -ge "$want" ] && return 0
        sleep 0.05
    done
    fail "no line '$1' within $2 s"
}

# Waits up to $2 s for a line starting with $1; prints the newest such line.
wait_prefix() {
    local i
    for i in $(seq $(($2 * 20))); do
        if grep -q -- "^$1" "$ERR" 2>/dev/null; then
            grep -- "^$1" "$ERR" | tail -n1
            return 0
        fi
        sleep 0.05
    done
    fail "no line starting '$1' within $2 s"
}

# Waits up to $3 s until stderr holds at least $2 lines starting with $1.
wait_prefix_count() {
    local i
    for i in $(seq $(($3 * 20))); do
        [ "$(grep -c -- "^$1" "$ERR" 2>/dev/null)" -ge "$2" ] && return 0
        sleep 0.05
    done
    fail "fewer than $2 lines starting '$1' within $3 s"
}

# Holds a combination for 0.25 s, so even a busy machine's hotkey poll sees it.
# PRESSED_AT is the time (epoch seconds) just before the keys went down; the times of
# each press are kept for the failure report.
# One xdotool process holds and releases the keys, so a slow start of a second process
# cannot stretch the hold.
PRESSED_AT=
press() {
    PRESSED_AT=$(date +%s.%N)
    echo "$(date -d "@$PRESSED_AT" +%T.%N) keydown $1" >>"$WORK/presses"
    xdotool keydown "$1" sleep 0.25 keyup "$1"
    echo "$(date +%T.%N) keyup $1" >>"$WORK/presses"
}

# Two presses of $1 whose key-downs are $2 s apart (at least 0.35), from one xdotool
# process: how busy the machine is cannot move the second one later. PRESSED_AT is the
# time before the first; SECOND_AT that time plus $2.
SECOND_AT=
press_twice() {
    PRESSED_AT=$(date +%s.%N)
    SECOND_AT=$(awk -v t="$PRESSED_AT" -v d="$2" 'BEGIN { printf "%.6f", t + d }')
    echo "$(date -d "@$PRESSED_AT" +%T.%N) keydown $1, again after $2 s" >>"$WORK/presses"
    xdotool keydown "$1" sleep 0.25 keyup "$1" sleep "$(awk -v d="$2" 'BEGIN { print d - 0.25 }')" \
        keydown "$1" sleep 0.25 keyup "$1"
    echo "$(date +%T.%N) keyup $1" >>"$WORK/presses"
}

duration() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1"; }

# Fails unless |duration(file) - want| <= tolerance.
check_duration() {
    local d
    d=$(duration "$1")
    awk -v d="$d" -v w="$2" -v t="$3" 'BEGIN { exit !(d != "" && d - w <= t && w - d <= t) }' ||
        fail "$1 lasts $d s, expected $2 ± $3"
}

check_decodes() {
    local out
    out=$(ffmpeg -v error -i "$1" -f null - 2>&1) || fail "$1 does not decode"
    [ -z "$out" ] || fail "$1 decodes with errors: $out"
}

check_game_xattr() {
    local value
    value=$(getfattr --only-values -n user.lanternal.meta "$1" 2>/dev/null)
    [ "$value" = '{"game":"Game"}' ] || fail "$1 has game value '$value'"
}

check_no_part() {
    local parts
    parts=$(find "$OUT" -name '*.part')
    [ -z "$parts" ] || fail "partial files left: $parts"
}

# Sleeps until the epoch time $1 (at once when it has passed).
sleep_until() {
    sleep "$(awk -v t="$1" -v now="$(date +%s.%N)" 'BEGIN { d = t - now; print (d > 0 ? d : 0) }')"
}

# Waits up to $2 s until stderr holds $1 lines "status: Сохранено: <file>"; prints
# the file of the last of them.
wait_saved() {
    local i
    for i in $(seq $(($2 * 20))); do
        if [ "$(grep -c '^status: Сохранено: ' "$ERR" 2>/dev/null)" -ge "$1" ]; then
            grep '^status: Сохранено: ' "$ERR" | sed -n "$1{s/^status: Сохранено: //;p}"
            return 0
        fi
        sleep 0.05
    done
    fail "no save number $1 within $2 s"
}

# The strip times of a file's frames, one line per frame in 10 ms units, from a game
# window run with --strip: its 24 squares at (16,16), each shrunk to one grey pixel,
# white 1 and black 0, the most significant bit first. A frame whose squares are
# neither clearly white nor black gives -1.
strip_times() {
    ffmpeg -v error -i "$1" -vf "crop=384:16:16:16,scale=24:1:flags=area,format=gray" \
        -f rawvideo - |
        od -An -v -tu1 -w24 |
        awk '{
            v = 0
            for (i = 1; i <= 24; i++) {
                if ($i > 160) { v = v * 2 + 1 } else if ($i < 96) { v = v * 2 } else { v = -1; break }
            }
            print v
        }'
}

# Checks the strip times of a file (every frame readable, none going back) and sets
# STRIP_FIRST and STRIP_LAST (10 ms units) for its first and last frame.
STRIP_FIRST=
STRIP_LAST=
read_strip() {
    local times
    times=$(strip_times "$1")
    [ -n "$times" ] || fail "$1: no frames decoded"
    if grep -qx -- -1 <<<"$times"; then fail "$1: a frame without a readable strip"; fi
    # A wrap of the 24-bit count looks like a jump back by more than half of it.
    awk 'NR > 1 { d = $1 - last; if (d < 0 && d > -8388608) exit 1 } { last = $1 }' <<<"$times" ||
        fail "$1: the strip time goes back within the file"
    STRIP_FIRST=$(head -n1 <<<"$times")
    STRIP_LAST=$(tail -n1 <<<"$times")
}

# Fails unless $2 - $1 (strip times in 10 ms units, modulo 2^24) lies within
# [$3, $4] seconds; $5 names the pair for the message.
check_strip_gap() {
    awk -v a="$1" -v b="$2" -v lo="$3" -v hi="$4" 'BEGIN {
        m = 16777216; d = (b - a) % m; if (d < 0) d += m; if (d >= m / 2) d -= m
        d /= 100; exit !(d >= lo && d <= hi)
    }' || fail "$5: strip gap $(awk -v a="$1" -v b="$2" 'BEGIN { print (b - a) / 100 }') s, expected $3 to $4 s"
}
