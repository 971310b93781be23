#!/usr/bin/env bash
# Idle CPU of the shown main window, maximised on a 1280×720 screen, against a bare
# GLFW + ImGui window that redraws a full-window panel of 40 text lines at the same
# period (bench_min_window --panel): with the capture running (the status pulse
# draws a pass every 50 ms; FFmpeg is a child and not counted) and with the capture
# stopped by Ctrl+F9 (a pass every 300 ms). Each figure is the process's CPU over
# the measuring window after a settle; the target is at most 1.5× the floor.
#   KESTRAVA_BENCH_BIN             build folder (default: build)
#   KESTRAVA_BENCH_IDLE_SECONDS    measuring window (default 60)
#   KESTRAVA_BENCH_SETTLE_SECONDS  settle before it (default 10)
BENCH_TOOLS=wmctrl
CONFIG='{"codec": "libx264", "toasts": false}'
source "$(dirname "$0")/lib_session.sh"
for exe in "$KESTRAVA" "$MIN_WINDOW"; do
    [ -x "$exe" ] || not_measured "$exe not built"
done
start_tray_host

# The largest viewable top-level of the process with a title matching the pattern.
window_of() {  # <pid> <title regex>
    local w best= best_area=0 area
    for w in $(xdotool search --all --onlyvisible --pid "$1" --name "$2" 2>/dev/null); do
        area=$(xwininfo -id "$w" 2>/dev/null | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w*h}')
        if [ "${area:-0}" -gt "$best_area" ]; then best=$w best_area=$area; fi
    done
    [ -n "$best" ] && echo "$best"
}
maximised() {
    local state
    state=$(xprop -id "$1" _NET_WM_STATE 2>/dev/null)
    [[ $state == *_NET_WM_STATE_MAXIMIZED_VERT* && $state == *_NET_WM_STATE_MAXIMIZED_HORZ* ]]
}
# Maximises and focuses the window; prints its id.
maximise() {  # <pid> <title regex>
    local w
    wait_until 60 window_of "$1" "$2" || return 1
    w=$(window_of "$1" "$2")
    wmctrl -i -r "$w" -b add,maximized_vert,maximized_horz
    wait_until 10 maximised "$w" || return 1
    wmctrl -i -a "$w"
    echo "$w"
}

# CPU of the process over the measuring window after the settle, in % of a core;
# its threads' ticks go to $WORK/threads.<pid>.before and .after.
idle_pct() {  # <pid>
    local before after
    sleep "$SETTLE_SECONDS"
    before=$(cpu_ticks "$1")
    thread_ticks "$1" >"$WORK/threads.$1.before"
    sleep "$IDLE_SECONDS"
    after=$(cpu_ticks "$1")
    thread_ticks "$1" >"$WORK/threads.$1.after"
    python3 -c "print(f'{($after - $before) / $(getconf CLK_TCK) / $IDLE_SECONDS * 100:.3f}')"
}

# The floor at a period in milliseconds: its % of a core, or nothing.
floor_pct() {  # <period ms>
    local pid
    "$MIN_WINDOW" --panel "$1" >>"$WORK/floor.log" 2>&1 &
    pid=$!
    PIDS+=("$pid")
    if maximise "$pid" '^kestrava-min-window$' >/dev/null; then idle_pct "$pid"; fi
    stop "$pid"
}

report() {  # <case> <program %> <floor %>
    if [ -z "$2" ] || [ -z "$3" ]; then
        echo "idle CPU shown, $1: not measured (program '$2' %, floor '$3' %)"
        return
    fi
    local ratio
    ratio=$(python3 -c "print(f'{$2 / max($3, 0.001):.2f}')")
    echo "idle CPU shown, $1: $2 % of a core, floor $3 %, ratio ${ratio}x" \
        "over $IDLE_SECONDS s (target <= 1.5x) $(verdict "$ratio <= 1.5");" \
        "load average $(cut -d' ' -f1-3 /proc/loadavg)"
    echo "  the program by thread (ticks of $(getconf CLK_TCK) a second):" \
        "$(busiest_threads "$WORK/threads.$PROGRAM.before" "$WORK/threads.$PROGRAM.after")"
}

"$KESTRAVA" >"$WORK/kestrava.log" 2>&1 &
PROGRAM=$!
PIDS+=("$PROGRAM")
W=$(maximise "$PROGRAM" '^Kestrava$') || not_measured "the program's window was not maximised"
echo "window: $(xwininfo -id "$W" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}')" \
    "on a 1280x720 screen"

# --- Capture running: the pulse's 50 ms passes.
wait_until 60 capture_running "$PROGRAM" || not_measured "no capture came up"
running=$(idle_pct "$PROGRAM")
capture_running "$PROGRAM" || running=
report "capture running (50 ms passes), FFmpeg excluded" "$running" "$(floor_pct 50)"

# --- Capture stopped by Ctrl+F9 in the window: 300 ms passes.
xdotool windowactivate --sync "$W" 2>/dev/null || wmctrl -i -a "$W"
# The first key xdotool sends to the window on a fresh X server can get lost: a lone
# Shift goes first, and does nothing in the program.
xdotool keydown shift sleep 0.2 keyup shift
sleep 0.5
xdotool keydown ctrl+F9 sleep 0.2 keyup ctrl+F9
stopped_capture() { ! capture_running "$PROGRAM"; }
if wait_until 10 stopped_capture; then
    stopped=$(idle_pct "$PROGRAM")
    capture_running "$PROGRAM" && stopped=
    report "capture stopped (300 ms passes)" "$stopped" "$(floor_pct 300)"
else
    echo "idle CPU shown, capture stopped: not measured (Ctrl+F9 did not stop the capture)"
fi
stop "$PROGRAM"
exit 0
