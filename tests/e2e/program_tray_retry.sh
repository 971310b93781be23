#!/usr/bin/env bash
# A watcher that refuses or never answers the first registrations at start: the
# program keeps trying and its tray item ends up registered, with a working menu.
source "$(dirname "$0")/lib_program.sh"
start_x

stop_watcher() {
    kill "$WATCHER"
    wait "$WATCHER" 2>/dev/null || true
    wait_until 10 sh -c '! dbus-send --session --print-reply --dest=org.freedesktop.DBus \
        /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner \
        string:org.kde.StatusNotifierWatcher | grep -q true' || fail "the watcher kept its name"
}

# <watcher options> <what it shows>
cases=(
    "--refuse 2|the first two registrations refused"
    "--stall 1|the first registration never answered"
)
for case in "${cases[@]}"; do
    options=${case%%|*}
    what=${case#*|}
    # shellcheck disable=SC2086
    start_watcher $options
    started=$(date +%s)
    start_kestrava --tray
    wait_until 20 has_main_window || fail "$what: no main window"
    W=$(main_window)
    wait_until 30 test -s "$WORK/sni" || fail "$what: no tray item registered"
    [ "$(sni title)" = "Kestrava" ] || fail "$what: tray title: $(sni title)"
    [ "$(sni labels)" = "$(printf 'Открыть\nСохранить повтор\nВыход')" ] ||
        fail "$what: tray labels: $(sni labels)"
    sni click "Открыть"
    wait_until 10 viewable "$W" || fail "$what: Открыть did not show the window"
    pass "$what: the item is registered after $(($(date +%s) - started)) s and its menu works"

    # The unanswered first call ends in the program after the bus's own 25 s limit.
    if [[ $options == --stall* ]]; then
        while [ $(($(date +%s) - started)) -lt 28 ]; do sleep 1; done
        kill -0 "$KPID" || fail "$what: the program ended"
        [ "$(sni title)" = "Kestrava" ] || fail "$what: the item went: $(sni title)"
        pass "$what: the program and its item outlive the late failure of the first call"
    fi

    kill -TERM "$KPID"
    wait_exit 5
    [ "$EXIT_CODE" = 0 ] || fail "$what: SIGTERM exit $EXIT_CODE"
    stop_watcher
    rm -f "$WORK/sni"
done
