#!/usr/bin/env bash
# Start, the window's identity, the tray item and its icon, and second starts.
source "$(dirname "$0")/lib_program.sh"
start_x
start_watcher

start_shown
W=$(main_window)
maximised "$W" || fail "the window is not maximised"
[ "$(xprop -id "$W" WM_NAME)" = 'WM_NAME(STRING) = "Kestrava"' ] ||
    [ "$(xprop -id "$W" _NET_WM_NAME)" = '_NET_WM_NAME(UTF8_STRING) = "Kestrava"' ] ||
    fail "title: $(xprop -id "$W" WM_NAME)"
xprop -id "$W" WM_CLASS | grep -q '= "kestrava", "kestrava"' || fail "$(xprop -id "$W" WM_CLASS)"
icon=$(xprop -id "$W" -notype 32c _NET_WM_ICON 2>/dev/null | head -c 200 || true)
[[ $icon == *"= 256, 256,"* ]] || fail "no 256x256 icon"
pass "window: viewable, maximised, title, class and icon"

wait_until 10 test -s "$WORK/sni" || fail "no tray item registered"
[ "$(sni title)" = "Kestrava" ] || fail "tray title: $(sni title)"
[ "$(sni labels)" = "$(printf 'Открыть\nСохранить повтор\nВыход')" ] ||
    fail "tray labels: $(sni labels)"
pass "tray item: title and menu labels"

png=$XDG_RUNTIME_DIR/kestrava/tray/kestrava-tray.png
[ -f "$png" ] || fail "no tray icon at $png"
probe=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height,pix_fmt -of csv=p=0 "$png")
[ "$probe" = "32,32,rgba" ] || fail "tray icon: $probe"
ffmpeg -v error -i "$png" -f rawvideo -pix_fmt rgba - >"$WORK/tray.rgba"
"$BIN/fixtures/app_icon_dump" 32 >"$WORK/icon.rgba"
cmp -s "$WORK/tray.rgba" "$WORK/icon.rgba" || fail "tray icon pixels differ from the drawn icon"
pass "tray icon: 32x32 rgba, the drawn icon's bytes"

# Second start: from a temporary working folder, which keeps no imgui.ini.
second_start() {
    local folder
    folder=$(mktemp -d "$WORK/cwd.XXXXXX")
    local start end code=0
    start=$(date +%s%N)
    (cd "$folder" && timeout 10 "$KESTRAVA" --tray) || code=$?
    end=$(date +%s%N)
    [ "$code" -eq 0 ] || fail "second start exit code $code"
    SECOND_MS=$(((end - start) / 1000000))
    [ -z "$(ls -A "$folder")" ] || fail "second start left $(ls -A "$folder")"
}

# A second start ends within 1 s on a quiet machine (the benchmark measures the
# handshake). The tests run a sanitizer build next to other tests, where loading the
# program alone can take seconds, so the bound here is 4 s, with one more try.
SECOND_START_LIMIT_MS=${KESTRAVA_SECOND_START_LIMIT_MS:-4000}
timed_second_start() {
    second_start
    if [ "$SECOND_MS" -ge "$SECOND_START_LIMIT_MS" ]; then
        echo "second start took $SECOND_MS ms; once more" >&2
        second_start
    fi
    [ "$SECOND_MS" -lt "$SECOND_START_LIMIT_MS" ] || fail "second start took $SECOND_MS ms"
}

wmctrl -c Kestrava
wait_until 5 sh -c "! xwininfo -id $W | grep -q IsViewable" || fail "close did not hide"
timed_second_start
wait_until 5 viewable "$W" || fail "second start did not show the hidden window"
wait_until 5 is_state "$W" Normal || fail "WM_STATE $(wm_state "$W") after show"
pass "second start from hidden"

xdotool windowminimize "$W"
wait_until 5 is_state "$W" Iconic || fail "minimise did not iconify"
timed_second_start
wait_until 5 is_state "$W" Normal || fail "second start did not restore: $(wm_state "$W")"
wait_until 5 viewable "$W" || fail "not viewable after restore"
pass "second start from minimised"

kill -0 "$KPID" || fail "the first instance ended"
