# Shared by the whole-window scripts, after lib_program.sh: finds the window's items in
# the item log a test host prints ("item <kind> <label> x0 y0 x1 y1" per item, "pass"
# after each drawn pass; rectangles in points inside the window), clicks them with
# xdotool and keeps screenshots of the window.
ITEM_LOG=${ITEM_LOG:-$WORK/kestrava.log}
UI_SCALE=${UI_SCALE:-1}  # the display scale the host draws at

# The rectangle "x0 y0 x1 y1" of the nth (from 0) item labelled exactly LABEL in the
# latest pass that has one.
item_rect() {  # LABEL [nth]
    awk -v want="$1" -v nth="${2:-0}" '
        function label(   s, i) {
            s = $3
            for (i = 4; i <= NF - 4; i++) s = s " " $i
            return s
        }
        $1 == "pass" { if (n > 0) { last = found; m = n } n = 0; found = ""; next }
        $1 == "item" && NF >= 7 && label() == want {
            if (n == nth) found = $(NF - 3) " " $(NF - 2) " " $(NF - 1) " " $NF
            n++
        }
        END {
            if (n > 0) { last = found; m = n }
            if (last == "") exit 1
            print last
        }' "$ITEM_LOG"
}
has_item() { item_rect "$@" >/dev/null; }
# Items drawn so far with this label (to tell later passes from earlier ones).
item_count() { grep -c -F -- " $1 " "$ITEM_LOG" || true; }
pass_count() { grep -c -x pass "$ITEM_LOG" || true; }

# Clicks the centre of the item (waiting up to 10 s for a pass that has it); the
# button stays down for a few passes.
click_item() {  # LABEL [nth]
    press_item 1 "$@"
}
# The same with another mouse button (3 for the right one).
press_item() {  # BUTTON LABEL [nth]
    local button=$1 rect x y
    shift
    wait_until 10 has_item "$@" || fail "no item \"$1\" to click"
    rect=$(item_rect "$@")
    read -r x y <<<"$(awk -v s="$UI_SCALE" '{ printf "%d %d\n", ($1 + $3) / 2 * s, ($2 + $4) / 2 * s }' <<<"$rect")"
    xdotool mousemove --window "$W" "$x" "$y"
    sleep 0.3
    xdotool mousedown "$button"
    sleep 0.3
    xdotool mouseup "$button"
}

# Moves the pointer inside the window a few times, so the program draws passes.
stir_pointer() {
    local i
    for i in 1 2 3 4 5; do
        xdotool mousemove --window "$W" $((20 + i * 7)) $((20 + i * 5))
        sleep 0.2
    done
}

# Parks the pointer in the window's corner and keeps a PNG of the window as
# $KESTRAVA_TEST_SCRATCH/artefacts/ui/NAME.png.
ui_shot() {  # NAME
    local x y w h out=$ARTEFACTS/ui/$1.png
    mkdir -p "$ARTEFACTS/ui"
    xdotool mousemove --window "$W" 1 1
    sleep 0.5
    read -r x y w h <<<"$(xwininfo -id "$W" | awk '
        /Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF }
        /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x, y, w, h }')"
    ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size "${w}x$h" -i "$DISPLAY+$x,$y" \
        -frames:v 1 "$out" || fail "no screenshot $1"
    echo "screenshot: $out"
}

# The colour "rrggbb" of one pixel of a PNG, and its size "W H".
png_pixel() {  # PNG X Y
    ffmpeg -v error -i "$1" -vf "crop=1:1:$2:$3" -f rawvideo -pix_fmt rgb24 - | od -An -tx1 |
        tr -d ' \n'
}
png_size() { ffprobe -v error -show_entries stream=width,height -of csv=p=0 "$1" | tr , ' '; }
