#!/usr/bin/env bash
# The settings' Cloud page in the whole program: "Войти через Google" opens the
# desktop's default https handler (tests/tools/fake_browser.py, made the default in the
# run's own XDG folders), which follows the stand-in's authorization redirect back to
# the program; the page then shows the channel card and youtube.dat exists.
# "Отключить" brings the sign-in button back, youtube.dat is gone and the stand-in
# sees the token's revocation.
source "$(dirname "$0")/lib_program.sh"
source "$(dirname "$0")/lib_ui.sh"
source "$(dirname "$0")/lib_library.sh"
source "$(dirname "$0")/lib_google.sh"
CHANNEL_TITLE="Канал проверки"

# Whether the latest complete pass draws an item labelled LABEL; moves the pointer
# first, so the program draws passes.
shown_now() {  # LABEL
    xdotool mousemove --window "$W" 30 30 mousemove --window "$W" 36 34
    sleep 0.3
    ! not_in_last_pass "$1"
}

# The index (as click_item's nth) of the last item labelled LABEL in the latest pass:
# the settings' navigation row "Облако" is drawn after the sidebar's entry of that name.
last_index() {  # LABEL
    awk -v want="$1" '
        $1 == "pass" { if (n > 0) last = n - 1; n = 0; next }
        $1 == "item" {
            s = $3
            for (i = 4; i <= NF - 4; i++) s = s " " $i
            if (s == want) n++
        }
        END { if (last == "") exit 1; print last }' "$ITEM_LOG"
}
settings_nav_shown() { [ "$(last_index "Облако")" = 1 ]; }

# Clicks LABEL until CONDITION holds: once more when a busy display lost the click and
# the item is still drawn after 5 s.
click_until() {  # LABEL CONDITION...
    local label=$1
    shift
    click_item "$label"
    wait_until 5 "$@" && return 0
    not_in_last_pass "$label" || click_item "$label"
}
waiting_or_connected() { shown_now "Войдите в Google в открывшемся браузере…" || shown_now "$CHANNEL_TITLE"; }

start_x
start_google --channel-title "$CHANNEL_TITLE"

# The run's desktop: fake_browser.py is the default https handler.
PAGE=$WORK/page.txt
mkdir -p "$XDG_DATA_HOME/applications"
cat >"$XDG_DATA_HOME/applications/kestrava-fake-browser.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Fake browser
Exec=$PYTHON "$ROOT/tests/tools/fake_browser.py" --ca "$GCA" --out "$PAGE" %u
MimeType=x-scheme-handler/https;
DESKTOP
printf '[Default Applications]\nx-scheme-handler/https=kestrava-fake-browser.desktop\n' \
    >"$XDG_CONFIG_HOME/mimeapps.list"
export XDG_DATA_DIRS=/usr/share XDG_CONFIG_DIRS=$WORK/etc
gio mime x-scheme-handler/https | grep -q kestrava-fake-browser.desktop ||
    fail "the fake browser is not the default https handler: $(gio mime x-scheme-handler/https)"

seed_config "\"out_dir\": \"$OUT\", \"window_exe\": \"nogame.exe\", \"toasts\": false"
start_shown --youtube-base "$GBASE" --youtube-ca "$GCA" --youtube-client cid.apps.example
click_item "Настройки"
wait_until 10 settings_nav_shown || fail "no Облако in the settings' navigation"
click_item "Облако" 1
wait_until 10 has_item "Войти через Google" || fail "no sign-in button on the Cloud page"
[ ! -e "$DATA/youtube.dat" ] || fail "youtube.dat before the sign-in"

click_until "Войти через Google" waiting_or_connected
wait_until 30 shown_now "$CHANNEL_TITLE" || fail "no channel card after the sign-in"
shown_now "Подключён" || fail "the channel card has no Подключён"
shown_now "Отключить" || fail "the channel card has no Отключить"
not_in_last_pass "Войти через Google" || fail "the sign-in button stays"
[ -s "$DATA/youtube.dat" ] || fail "no youtube.dat after the sign-in"
wait_until 10 test -s "$PAGE" || fail "the browser got no answer from the program"
[ "$(head -n1 "$PAGE")" = 200 ] || fail "the browser's answer: $(head -n1 "$PAGE")"
[ "$(google_requests POST /token)" = 1 ] || fail "token requests: $(google_requests POST /token)"
ui_shot cloud_settings_connected
pass "signed in through the desktop's browser: the card shows $CHANNEL_TITLE"

click_until "Отключить" shown_now "Войти через Google"
wait_until 10 shown_now "Войти через Google" || fail "no sign-in button after Отключить"
not_in_last_pass "$CHANNEL_TITLE" || fail "the channel card stays after Отключить"
[ ! -e "$DATA/youtube.dat" ] || fail "youtube.dat is still there"
revoked() { [ "$(google_requests POST /revoke)" = 1 ]; }
wait_until 20 revoked || fail "revocations at the stand-in: $(google_requests POST /revoke)"
pass "signed out: the sign-in button is back, youtube.dat is gone, the token was revoked"
stop_kestrava
stop_google
