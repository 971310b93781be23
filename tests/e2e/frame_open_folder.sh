#!/usr/bin/env bash
# Ctrl+Shift+O in the window hands the media folder to the desktop's default
# application for folders: here a recording handler registered in the run's own XDG
# folders, which must receive exactly that folder.
source "$(dirname "$0")/lib_program.sh"
source "$(dirname "$0")/lib_frame.sh"
OUT="$WORK/my media #1"
export XDG_DATA_HOME=$WORK/data XDG_DATA_DIRS=/usr/share XDG_CONFIG_DIRS=$WORK/etc
export XDG_CACHE_HOME=$WORK/cache GIO_USE_VFS=local
HANDLED=$WORK/handled.log
mkdir -p "$XDG_DATA_HOME/applications"
printf '#!/bin/sh\nfor a in "$@"; do printf "%%s\\n" "$a" >>"%s"; done\n' "$HANDLED" \
    >"$WORK/handler.sh"
chmod +x "$WORK/handler.sh"
printf '[Desktop Entry]\nType=Application\nName=Test files\nExec=%s %%f\nMimeType=inode/directory;\n' \
    "$WORK/handler.sh" >"$XDG_DATA_HOME/applications/kestrava-test-files.desktop"
printf '[Default Applications]\ninode/directory=kestrava-test-files.desktop\n' \
    >"$XDG_CONFIG_HOME/mimeapps.list"

start_x
seed_frame_config
start_shown
[ -n "$(capture_pid 30)" ] || fail "no capture FFmpeg at start"
focus_window "$W"
tap ctrl+shift+o
wait_until 10 test -s "$HANDLED" || fail "the folder handler was not started after Ctrl+Shift+O"
sleep 1
got=$(cat "$HANDLED")
[ "$got" = "$OUT" ] || fail "the handler got \"$got\", want \"$OUT\""
pass "Ctrl+Shift+O opens exactly \"$OUT\""

kill -TERM "$KPID"
wait_exit 30
[ "$EXIT_CODE" = 0 ] || fail "SIGTERM exit: $EXIT_CODE"
