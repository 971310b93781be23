# Shared by tests/e2e/frame_*.sh, after lib_program.sh: the media folder of the run,
# the main window focused, and key taps sent to whatever window has the focus.
OUT=$WORK/media
# seed_frame_config [extra JSON members]: the settings with the run's media folder.
seed_frame_config() {
    seed_config "\"out_dir\": \"$OUT\", \"toasts\": false${1:+, $1}"
}

# Focuses the window, then taps Shift alone there: on a fresh X server the first key
# xdotool sends to the window can get lost (seen with the first combination only),
# and a lone Shift does nothing in the program.
focus_window() {  # <window id>
    xdotool windowactivate --sync "$1" >/dev/null 2>&1 || true
    wait_until 5 sh -c "[ \"\$(xdotool getwindowfocus)\" = $1 ]" ||
        fail "window $1 did not take the focus"
    tap shift
    sleep 0.3
}

# One xdotool process holds the keys for a few passes and lets them go, so a slow
# start of a second process cannot stretch the hold.
tap() {  # <keys, as xdotool names them>
    xdotool keydown "$1" sleep 0.2 keyup "$1"
}

# The capture's FFmpeg (the one grabbing the screen; short FFmpeg runs such as the
# encoder check are not it), and its process id once one runs (empty when none does
# within the seconds given).
grabbers() { pgrep -P "$KPID" -f x11grab || true; }
capturing() { [ -n "$(grabbers)" ]; }
capture_pid() {  # [seconds]
    wait_until "${1:-20}" capturing || return 0
    grabbers | head -n1
}
