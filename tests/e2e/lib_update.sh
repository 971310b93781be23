# Shared by tests/e2e/update_*.sh, after lib_program.sh and lib_ui.sh: the update
# server on loopback HTTPS, the installer it offers, and the program as the update
# test host.
KESTRAVA=$BIN/fixtures/update_host
RELEASE_PATH=/api/v1/repos/kestrava/kestrava-releases/releases/latest
INSTALLER_NAME=Kestrava-Setup-1.1.0.run
UPDATES=$HOME/.cache/Kestrava/updates
MARKS=$WORK/marks
unset XDG_CACHE_HOME
mkdir -p "$MARKS"

# The server's folder (certificate, routes, request log) is short and private.
SERVER_DIR=$(mktemp -d /tmp/kestrava-test.XXXXXX)
update_cleanup() {
    local status=$?
    set +e  # hand the status on to cleanup without ending here
    rm -rf "$SERVER_DIR"
    (exit $status)
    cleanup
}
trap update_cleanup EXIT

start_update_server() {
    $PYTHON "$ROOT/tests/tools/loopback_https.py" "$SERVER_DIR" --lifetime 900 \
        >"$SERVER_DIR/port" 2>"$WORK/server.log" &
    PIDS+=($!)
    wait_until 60 test -s "$SERVER_DIR/port" || fail "the update server did not start"
    PORT=$(head -n1 "$SERVER_DIR/port")
    SERVER=https://127.0.0.1:$PORT
}

# A 4 MiB shell installer: it records its arguments, pid and session, and writes
# "done" 3 s later; padding after its exit makes up the size.
make_installer() {  # FILE
    {
        printf '#!/bin/sh\n'
        printf 'm=%s\n' "$MARKS"
        printf 'printf "%%s\\n" "$@" >"$m/argv"\n'
        printf 'echo $$ >"$m/pid"\n'
        printf 'ps -o sid= -p $$ | tr -d " " >"$m/sid"\n'
        printf 'sleep 3\n'
        printf 'date +%%s%%N >"$m/done"\n'
        printf 'exit 0\n'
    } >"$1"
    local head_size
    head_size=$(stat -c %s "$1")
    head -c $((4 * 1024 * 1024 - head_size)) /dev/zero | tr '\0' '#' >>"$1"
}

# The release listing announcing 1.1.0 with FILE's size and checksum, and the
# download serving SERVED (default FILE) at 1 MiB/s.
serve_release() {  # FILE [SERVED]
    local size sum
    size=$(stat -c %s "$1")
    sum=$(sha256sum "$1" | cut -d' ' -f1)
    $PYTHON - "$SERVER_DIR/routes.json" "$SERVER" "$size" "$sum" "${2:-$1}" "$INSTALLER_NAME" \
        "$RELEASE_PATH" <<'PY'
import json, sys
routes, server, size, digest, served, name, release = sys.argv[1:]
listing = {
    "tag_name": "v1.1.0",
    "body": "Быстрее и тише.\r\nSHA-256: " + digest + "\r\n",
    "assets": [{"name": name, "size": int(size),
                "browser_download_url": server + "/download/" + name}],
}
with open(routes + ".new", "w", encoding="utf-8") as f:
    json.dump({release: {"body": json.dumps(listing)},
               "/download/" + name: {"file": served, "rate": 1048576}}, f)
PY
    mv "$SERVER_DIR/routes.json.new" "$SERVER_DIR/routes.json"
}

release_requests() { grep -c -F "GET $RELEASE_PATH" "$SERVER_DIR/requests.log" 2>/dev/null || true; }

start_host() {  # [program arguments]
    start_kestrava --update-server "$SERVER" --update-ca "$SERVER_DIR/cert.pem" "$@"
}

# The program quits with 0 once the download is done (after CAUSE), and the installer
# runs detached with --silent and finishes.
quit_for_installer() {  # CAUSE
    wait_exit 120
    local ended_at
    ended_at=$(date +%s%N)
    [ "$EXIT_CODE" = 0 ] || fail "exit after $1: $EXIT_CODE"
    pass "after $1 the installer was downloaded and the program quit with 0"
    wait_until 30 test -s "$MARKS/done" || fail "the installer did not finish"
    [ "$(cat "$MARKS/argv")" = "--silent" ] || fail "installer arguments: $(cat "$MARKS/argv")"
    [ "$(cat "$MARKS/sid")" = "$(cat "$MARKS/pid")" ] ||
        fail "installer session $(cat "$MARKS/sid"), pid $(cat "$MARKS/pid")"
    local after=$((($(cat "$MARKS/done") - ended_at) / 1000000))
    [ $after -ge 2000 ] || fail "the installer finished only $after ms after the program"
    pass "the installer ran with --silent in its own session and finished $after ms after the program"
    [ "$(stat -c %a "$UPDATES")" = 700 ] || fail "updates folder mode $(stat -c %a "$UPDATES")"
    [ "$(stat -c %a "$UPDATES/$INSTALLER_NAME")" = 700 ] ||
        fail "installer mode $(stat -c %a "$UPDATES/$INSTALLER_NAME")"
    ! ls "$UPDATES"/*.part >/dev/null 2>&1 || fail "a .part was left: $(ls "$UPDATES")"
    pass "the installer and its folder are 0700 and no .part is left"
}

# The display, the server and the 4 MiB installer in $WORK/installer.run.
start_update_scene() {
    start_x
    start_update_server
    make_installer "$WORK/installer.run"
}

# Starts the host and waits for its window (W).
start_host_window() {  # [program arguments]
    start_host "$@"
    wait_until 30 has_main_window || fail "no main window"
    W=$(main_window)
}

# Waits for the offer of 1.1.0 with its Да and Нет.
wait_offer() {  # <seconds>
    wait_until "$1" has_item "Доступна версия 1.1.0" || fail "no update offer"
    wait_until 10 has_item "Да" && wait_until 10 has_item "Нет" || fail "the offer lacks Да or Нет"
}
