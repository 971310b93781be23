#!/usr/bin/env bash
# The autostart entry is repaired at start, and the earlier name's entry taken over.
source "$(dirname "$0")/lib_program.sh"
start_x
start_watcher
auto=$XDG_CONFIG_HOME/autostart
mkdir -p "$auto"
expected_exec() {
    local path
    path=$(readlink -f "$KESTRAVA")
    printf '"%s" --tray' "$path"
}

printf '[Desktop Entry]\nType=Application\nName=Kestrava\nExec="/gone/kestrava" --tray\n' \
    >"$auto/kestrava.desktop"
start_shown
grep -qxF "Exec=$(expected_exec)" "$auto/kestrava.desktop" ||
    fail "entry not rewritten: $(cat "$auto/kestrava.desktop")"
pass "an entry for a moved program is rewritten"
kill -TERM "$KPID"
wait_exit 5; [ "$EXIT_CODE" = 0 ] || fail "SIGTERM exit: $EXIT_CODE"

rm -f "$auto/kestrava.desktop"
printf '[Desktop Entry]\nType=Application\nName=Lanternal\nExec="/old/lanternal" --tray\n' \
    >"$auto/lanternal.desktop"
start_shown
[ ! -e "$auto/lanternal.desktop" ] || fail "lanternal.desktop left"
grep -qxF "Exec=$(expected_exec)" "$auto/kestrava.desktop" || fail "kestrava.desktop not written"
[ "$(stat -c %a "$auto/kestrava.desktop")" = 644 ] || fail "entry mode"
pass "an enabled earlier entry becomes ours"
