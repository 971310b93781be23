#!/usr/bin/env bash
# The window shows the theme's background colour; a grab of it is kept.
source "$(dirname "$0")/lib_program.sh"
start_x
start_watcher
mkdir -p "$ARTEFACTS" "$DATA"

for case in "0 1a1a1c" "7 08090a"; do
    set -- $case
    theme=$1 want=$2
    seed_config "\"theme\": $theme"
    start_shown
    sleep 1
    shot=$ARTEFACTS/program_window_theme$theme.png
    ffmpeg -v error -y -f x11grab -draw_mouse 0 -window_id "$W" -i "$DISPLAY" -frames:v 1 "$shot" ||
        fail "grab failed"
    size=$(ffprobe -v error -show_entries stream=width,height -of csv=p=0:s=x "$shot")
    w=${size%x*} h=${size#*x}
    pixel=$(ffmpeg -v error -i "$shot" -vf "crop=1:1:$((w / 2)):$((h / 2))" -f rawvideo \
        -pix_fmt rgb24 - | od -An -tx1 | tr -d ' \n')
    [ "$pixel" = "$want" ] || fail "theme $theme: centre pixel $pixel, want $want"
    pass "theme $theme: centre pixel $pixel ($shot)"
    kill -TERM "$KPID"
    wait_exit 5; [ "$EXIT_CODE" = 0 ] || fail "SIGTERM exit: $EXIT_CODE"
done
