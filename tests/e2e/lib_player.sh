# Shared by the scripts that use the player page, after lib_ui.sh and lib_library.sh:
# opening a tile's file in the player, and drags on the page's timeline, which the
# item log does not list; it is placed from the items around it.
PLAYER_HINT="Протяните по шкале, чтобы выделить фрагмент. Щелчок переносит к этому моменту."

# The timeline spans the page's width (the picture's), its scale starting 56 points
# in; it is 82 high and ends 24 points above the hint below it. The drag goes along
# the middle of its video row in small steps, so each step is a pass of its own.
timeline_drag() {  # FROM_SECONDS TO_SECONDS DURATION_SECONDS
    local vx0 vx1 hint_top y from to step
    wait_until 10 has_item "$PLAYER_HINT" || fail "no timeline hint on the player page"
    read -r vx0 _ vx1 _ <<<"$(item_rect video)"
    read -r _ hint_top _ _ <<<"$(item_rect "$PLAYER_HINT")"
    read -r from to y <<<"$(awk -v a="$vx0" -v b="$vx1" -v h="$hint_top" -v t0="$1" -v t1="$2" \
        -v d="$3" -v s="$UI_SCALE" 'BEGIN {
            x0 = a + 56; w = b - x0; top = h - 24 - 82
            printf "%d %d %d\n", (x0 + w * t0 / d) * s + 0.5, (x0 + w * t1 / d) * s + 0.5,
                (top + 24) * s }')"
    xdotool mousemove --window "$W" "$from" "$y" sleep 0.3 mousedown 1 sleep 0.3
    for step in 1 2 3 4 5 6; do
        xdotool mousemove --window "$W" $((from + (to - from) * step / 6)) "$y" sleep 0.15
    done
    xdotool sleep 0.3 mouseup 1 sleep 0.5
}

# Opens the file of a tile in the player and waits for a pass that draws its picture.
open_tile() {  # NAME
    local before
    scroll_to_tile "$1" || fail "no tile for $1"
    before=$(item_count video)
    click_item "$1"
    wait_until 30 sh -c "[ \$(grep -c -F ' video ' '$ITEM_LOG') -gt $before ]" ||
        fail "the player page did not open for $1"
    wait_until 10 has_item "Внешний плеер" || fail "no header on the player page"
}
