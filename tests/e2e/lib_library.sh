# Shared by tests/e2e/library_*.sh, after lib_program.sh and lib_ui.sh: the program as
# the test host that logs its items and toasts, a fresh media folder from
# make_media_fixture.sh with the run's home, data and settings folders on the same
# filesystem (so the Trash is the home one), and the settings for a run without
# capture.
KESTRAVA=$BIN/fixtures/update_host
OUT=$WORK/media
OUTSIDE=$WORK/outside
export XDG_DATA_HOME=$WORK/data XDG_CACHE_HOME=$WORK/cache GIO_USE_VFS=local
mkdir -p "$XDG_DATA_HOME"
TRASH=$XDG_DATA_HOME/Trash
TODAY=$(date +%Y-%m-%d)
YESTERDAY=$(date -d yesterday +%Y-%m-%d)
REPLAYS=$OUT/Replays
OLD=$REPLAYS/2024-03

# make_fixture: a fresh media folder; the FFmpeg writing its ".part" ends with the run.
make_fixture() {
    rm -rf "$OUT" "$OUTSIDE"
    [ -z "${PART_WRITER:-}" ] || kill "$PART_WRITER" 2>/dev/null || true
    PART_WRITER=$(bash "$ROOT/tests/e2e/make_media_fixture.sh" "$OUT" "$OUTSIDE") ||
        fail "the media fixture was not built"
    PIDS+=("$PART_WRITER")
}

# seed_library_config [extra JSON members]: the run's media folder, no game to record.
seed_library_config() {
    seed_config "\"out_dir\": \"$OUT\", \"window_exe\": \"nogame.exe\", \"toasts\": ${TOASTS:-false}${1:+, $1}"
}

# The names in the Trash's files folder, one a line, sorted.
trash_names() { ls -A "$TRASH/files" 2>/dev/null | LC_ALL=C sort; }

# Ends the running program with SIGTERM and checks that it exited cleanly.
stop_kestrava() {
    kill -TERM "$KPID"
    wait_exit 30
    [ "$EXIT_CODE" = 0 ] || fail "SIGTERM exit: $EXIT_CODE"
}

# Scrolls the page a wheel notch at a time until the tile labelled NAME is drawn with
# its centre well inside the 720-point high window.
scroll_to_tile() {  # NAME
    local i
    for i in $(seq 40); do
        tile_in_view "$1" && return 0
        xdotool mousemove --window "$W" 640 500 click 5
        sleep 0.4
    done
    tile_in_view "$1"
}
tile_in_view() {  # NAME
    local rect
    rect=$(item_rect "$1") || return 1
    awk '{ c = ($2 + $4) / 2; exit !(c > 100 && c < 620) }' <<<"$rect"
}

# Whether the latest complete pass draws no item labelled LABEL.
not_in_last_pass() {  # LABEL
    awk -v want="$1" '
        $1 == "pass" { last = cur; cur = ""; next }
        $1 == "item" { cur = cur "\n" $0 }
        END { exit index(last, " " want " ") > 0 }' "$ITEM_LOG"
}

# Which of the latest pass's items labelled LABEL (counted from 0, as click_item's
# nth) is the first of kind KIND, as "date_chip" or "nav_item".
item_index() {  # KIND LABEL
    awk -v kind="$1" -v want="$2" '
        $1 == "pass" { if (found != "") last = found; n = 0; found = ""; next }
        $1 == "item" {
            s = $3
            for (i = 4; i <= NF - 4; i++) s = s " " $i
            if (s != want) next
            if ($2 == kind && found == "") found = n
            n++
        }
        END { if (found != "") last = found; if (last == "") exit 1; print last }' "$ITEM_LOG"
}
