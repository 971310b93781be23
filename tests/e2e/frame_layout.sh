#!/usr/bin/env bash
# The frame's layout on screen: the sidebar's left margin shows palette colour 1 and
# the middle of the window (the central area) palette colour 0, in a dark and the
# darkest theme.
source "$(dirname "$0")/lib_program.sh"
source "$(dirname "$0")/lib_ui.sh"
source "$(dirname "$0")/lib_frame.sh"
start_x

for case in "0 202022 1a1a1c" "3 0d0e10 08090a"; do
    set -- $case
    theme=$1 side=$2 centre=$3
    seed_frame_config "\"theme\": $theme"
    start_shown
    stir_pointer
    ui_shot "frame_layout_theme$theme"
    shot=$ARTEFACTS/ui/frame_layout_theme$theme.png
    read -r w h <<<"$(png_size "$shot")"
    got=$(png_pixel "$shot" 5 $((h / 2)))
    [ "$got" = "$side" ] || fail "theme $theme: pixel (5, $((h / 2))) is $got, want $side ($shot)"
    got=$(png_pixel "$shot" $((w / 2)) $((h / 2)))
    [ "$got" = "$centre" ] || fail "theme $theme: centre pixel is $got, want $centre ($shot)"
    pass "theme $theme: sidebar margin $side, centre $centre (${w}x$h, $shot)"
    kill -TERM "$KPID"
    wait_exit 10
    [ "$EXIT_CODE" = 0 ] || fail "SIGTERM exit: $EXIT_CODE"
done
