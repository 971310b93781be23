# Shared by the whole-program scripts that talk to the stand-in for Google
# (tests/tools/fake_google.py), after lib_program.sh: REFRESH and CHANNEL name the
# refresh token and channel id it knows; youtube.dat for them comes from
# fixtures/write_account. GBASE and GCA are the addresses' base and the stand-in's CA
# file, for --youtube-base and --youtube-ca.
GOOGLE=
start_google() {  # [fake_google.py options]
    GOOGLE=$(mktemp -d /tmp/kestrava-test.XXXXXX)
    $PYTHON "$ROOT/tests/tools/fake_google.py" "$GOOGLE" --lifetime 600 \
        --refresh-token "$REFRESH" --channel-id "$CHANNEL" "$@" \
        >"$GOOGLE/started" 2>"$WORK/google.log" &
    GPID=$!
    PIDS+=("$GPID")
    wait_until 60 sh -c "[ \$(wc -l <'$GOOGLE/started') -ge 2 ]" || fail "the stand-in did not start"
    GBASE=https://127.0.0.1:$(sed -n 1p "$GOOGLE/started")
    GCA=$(sed -n 2p "$GOOGLE/started")
}
stop_google() {
    kill "$GPID" 2>/dev/null || true
    wait "$GPID" 2>/dev/null || true
    rm -rf "$GOOGLE"
}
