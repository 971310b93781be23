#!/usr/bin/env bash
# The update offer: declined, nothing more in that run; accepted, the installer is
# downloaded, the program quits and the installer runs silently.
source "$(dirname "$0")/lib_program.sh"
source "$(dirname "$0")/lib_ui.sh"
source "$(dirname "$0")/lib_update.sh"
start_update_scene
serve_release "$WORK/installer.run"

# --- "Нет"
start_host_window
start=$(date +%s%N)  # the window is there: the program's start-up is behind it
wait_offer 60
shown_after=$((($(date +%s%N) - start) / 1000000))
[ $shown_after -le 5000 ] || fail "the offer came $shown_after ms after the window"
pass "the offer of 1.1.0 with Да and Нет came $shown_after ms after the window"
ui_shot update_offer
click_item "Нет"
sleep 1
offers=$(item_count "Доступна версия 1.1.0")
passes=$(pass_count)
stir_pointer
sleep 4
stir_pointer
[ "$(pass_count)" -gt "$passes" ] || fail "no pass drawn after Нет"
[ "$(item_count "Доступна версия 1.1.0")" = "$offers" ] || fail "Нет did not close the offer"
[ "$(release_requests)" = 1 ] || fail "release requests: $(release_requests)"
kill -0 "$KPID" || fail "Нет ended the program"
pass "Нет closes the offer; one request, no second offer"
kill -TERM "$KPID"
wait_exit 30
[ "$EXIT_CODE" = 0 ] || fail "SIGTERM exit: $EXIT_CODE"
[ ! -e "$MARKS/pid" ] || fail "the installer ran after Нет"

# --- "Да"
: >"$WORK/kestrava.log"
start_host_window
wait_offer 60
click_item "Да"
progress_shown() { grep -q "^item text Скачиваю… [0-9]*% " "$ITEM_LOG"; }
wait_until 30 progress_shown || fail "Да did not show Скачиваю…"
pass "Да shows Скачиваю…"
quit_for_installer Да
cmp -s "$WORK/installer.run" "$UPDATES/$INSTALLER_NAME" || fail "the installer differs"
