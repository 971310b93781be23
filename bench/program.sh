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
BENCH_TOOLS=hyperfine
CONFIG=${KESTRAVA_BENCH_CONFIG:-'{"codec": "libx264"}'}
source "$(dirname "$0")/lib_session.sh"
RUNS=${KESTRAVA_BENCH_STARTUP_RUNS:-20}
SOCK_SEND=$BIN/bench/bench_sock_send
for exe in "$KESTRAVA" "$MIN_WINDOW" "$SOCK_SEND"; do
    [ -x "$exe" ] || not_measured "$exe not built"
done

start_tray_host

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
    echo "  by thread (ticks of $(getconf CLK_TCK) a second):" \
        "$(busiest_threads "$WORK/threads.before" "$WORK/threads.after")"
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
