#!/usr/bin/env bash
# A corrupt download is reported and removed, and "Повторить" fetches it again; a hidden
# start announces the offer with a toast and shows it once the window opens.
source "$(dirname "$0")/lib_program.sh"
source "$(dirname "$0")/lib_ui.sh"
source "$(dirname "$0")/lib_update.sh"
start_update_scene
cp "$WORK/installer.run" "$WORK/corrupt.run"
printf 'x' | dd of="$WORK/corrupt.run" bs=1 seek=$((3 * 1024 * 1024)) conv=notrunc 2>/dev/null
serve_release "$WORK/installer.run" "$WORK/corrupt.run"
CORRUPT="Скачанный файл повреждён: размер или контрольная сумма не совпали"

# --- A wrong checksum, then "Повторить" with the right file.
start_host_window
wait_offer 60
click_item "Да"
wait_until 60 has_item "$CORRUPT" || fail "no corrupt-download message"
wait_until 10 has_item "Повторить" || fail "no Повторить"
[ -z "$(ls -A "$UPDATES" 2>/dev/null)" ] || fail "the corrupt download left: $(ls -A "$UPDATES")"
kill -0 "$KPID" || fail "the corrupt download ended the program"
pass "a wrong checksum shows the corrupt message and Повторить and leaves no file"
ui_shot update_failed
serve_release "$WORK/installer.run"
click_item "Повторить"
quit_for_installer Повторить
downloads=$(grep -c "GET /download/" "$SERVER_DIR/requests.log")
[ "$downloads" = 2 ] || fail "downloads: $downloads"

# --- Hidden start: the toast, then the offer once "Открыть" shows the window.
rm -rf "$UPDATES" "$MARKS"/*
: >"$WORK/kestrava.log"
start_watcher
start_host_window --tray
wait_until 30 test -s "$WORK/sni" || fail "no tray item"
toast_shown() { grep -q -x -F 'toast info Доступна версия 1.1.0\nОткройте Kestrava, чтобы обновиться' "$ITEM_LOG"; }
wait_until 60 toast_shown || fail "no update toast: $(grep '^toast' "$ITEM_LOG")"
pass "a hidden start announces the offer with a toast"
sni click "Открыть"
wait_until 20 viewable "$W" || fail "Открыть did not show the window"
wait_offer 30
pass "Открыть shows the offer"
kill -TERM "$KPID"
wait_exit 30
[ "$EXIT_CODE" = 0 ] || fail "SIGTERM exit: $EXIT_CODE"
