# Window helpers for e2e scripts, sourced after lib_program.sh. A test host started
# with its item log on prints one line per drawn widget of each pass:
#   item <kind> <label> <x0> <y0> <x1> <y1>      (points, within the window)
# click_item clicks the centre of the last such line with the label; ui_shot grabs
# the window and compares it with tests/fixtures/ui_goldens/NAME.png by the golden
# rule. The program sees the fixed font set of the goldens.
UI_GOLDENS=$ROOT/tests/fixtures/ui_goldens
export FONTCONFIG_FILE=$UI_GOLDENS/fonts.conf
export XDG_CACHE_HOME=${XDG_CACHE_HOME:-$WORK/cache}

# Where the host's output goes; lib_program.sh's runs write $WORK/kestrava.log.
UI_ITEMS_FILE=${UI_ITEMS_FILE:-$WORK/kestrava.log}

# The program's window (X id): UI_WINDOW, or the first window of class kestrava.
ui_window() {
    if [ -n "${UI_WINDOW:-}" ]; then
        echo "$UI_WINDOW"
    else
        xdotool search --sync --classname kestrava | head -n1
    fi
}

# last_item LABEL: the rectangle "x0 y0 x1 y1" of the last printed item with it.
last_item() {
    local label=$1
    awk -v label="$label" '
        $1 == "item" && NF >= 6 {
            text = $0
            sub(/^item [^ ]+ /, "", text)
            sub(/ -?[0-9]+ -?[0-9]+ -?[0-9]+ -?[0-9]+$/, "", text)
            if (text == label) found = $(NF-3) " " $(NF-2) " " $(NF-1) " " $NF
        }
        END { if (found != "") print found }' "$UI_ITEMS_FILE"
}

# click_item LABEL: a left click at the centre of the item.
click_item() {
    local rect x0 y0 x1 y1 X Y WIDTH HEIGHT SCREEN WINDOW
    rect=$(last_item "$1")
    [ -n "$rect" ] || fail "no item \"$1\" printed"
    read -r x0 y0 x1 y1 <<<"$rect"
    eval "$(xdotool getwindowgeometry --shell "$(ui_window)")"
    xdotool mousemove $((X + (x0 + x1) / 2)) $((Y + (y0 + y1) / 2)) click 1
}

# ui_shot NAME: parks the pointer, grabs the window and compares it with the golden
# NAME.png; the shot and, on a mismatch, the difference go to $ARTEFACTS/ui.
ui_shot() {
    local name=$1 X Y WIDTH HEIGHT SCREEN WINDOW
    mkdir -p "$ARTEFACTS/ui"
    eval "$(xdotool getwindowgeometry --shell "$(ui_window)")"
    xdotool mousemove 0 0
    sleep 0.2
    ffmpeg -loglevel error -y -f x11grab -video_size "${WIDTH}x${HEIGHT}" \
        -i "$DISPLAY+$X,$Y" -frames:v 1 "$ARTEFACTS/ui/$name.png"
    "$BIN/tests/ui/golden_compare" "$ARTEFACTS/ui/$name.png" "$UI_GOLDENS/$name.png" \
        "$ARTEFACTS/ui" || fail "window shot $name differs from its golden"
}
