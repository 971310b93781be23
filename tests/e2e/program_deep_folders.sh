#!/usr/bin/env bash
# Runtime and data folders whose paths are longer than a socket address holds: the
# instance socket is there all the same, and a second start shows the first's window.
source "$(dirname "$0")/lib_program.sh"
start_x

# deep_folder <name> <length>: a new private folder $SOCKETS/<name>/... whose path
# has exactly <length> characters.
deep_folder() {
    local dir=$SOCKETS/$1
    while [ $(($2 - ${#dir})) -gt 60 ]; do dir=$dir/$(printf 'd%.0s' $(seq 40)); done
    dir=$dir/$(printf 'k%.0s' $(seq $(($2 - ${#dir} - 1))))
    mkdir -p "$dir"
    chmod 0700 "$dir"
    echo "$dir"
}

# shows_on_second_start <instance folder>: the first start listens in that folder;
# with its window closed, a second start ends with 0 and the window is shown again.
shows_on_second_start() {
    local folder=$1
    : >"$WORK/kestrava.log"
    start_shown
    wait_until 10 test -S "$folder/instance.sock" || fail "no socket at $folder/instance.sock"
    wmctrl -c Kestrava
    wait_until 5 sh -c "! xwininfo -id $W | grep -q IsViewable" || fail "close did not hide"
    local code=0
    (cd "$WORK" && timeout 20 "$KESTRAVA" --tray) || code=$?
    [ "$code" -eq 0 ] || fail "second start exit code $code"
    wait_until 10 viewable "$W" || fail "second start did not show the hidden window"
    ! grep -qi "too long\|слишком длинный\|cannot reach" "$WORK/kestrava.log" ||
        fail "the log tells of an unusable socket"
    kill -TERM "$KPID"
    wait_exit 20
    [ "$EXIT_CODE" = 0 ] || fail "exit $EXIT_CODE"
}

export XDG_CONFIG_HOME
suffix=/Kestrava
XDG_CONFIG_HOME=$(deep_folder config $((200 - ${#suffix})))
DATA=$XDG_CONFIG_HOME/Kestrava
[ ${#DATA} -eq 200 ] || fail "the data folder has ${#DATA} characters"
seed_config

XDG_RUNTIME_DIR=$(deep_folder run 200)
[ ${#XDG_RUNTIME_DIR} -eq 200 ] || fail "the runtime folder has ${#XDG_RUNTIME_DIR} characters"
shows_on_second_start "$XDG_RUNTIME_DIR/kestrava"
pass "runtime folder of 200 characters: a second start shows the window"

unset XDG_RUNTIME_DIR
shows_on_second_start "$DATA"
pass "no runtime folder, data folder of 200 characters: a second start shows the window"
