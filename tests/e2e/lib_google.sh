# Shared by the whole-program scripts that talk to the stand-in for Google
# (tests/tools/fake_google.py), after lib_program.sh: starts it in a private folder
# under /tmp and stops it again. When set, REFRESH and CHANNEL name the refresh token
# and channel id it knows from the start (youtube.dat for them comes from
# fixtures/write_account).
#   GOOGLE  its folder (log.jsonl, videos.json, knobs.json, files/)
#   GBASE   its HTTPS base address, for --youtube-base; GCA its CA file, for --youtube-ca
#   GPLAIN  the plain-HTTP listener's base address
GOOGLE=
start_google() {  # [fake_google.py options]
    GOOGLE=$(mktemp -d /tmp/kestrava-test.XXXXXX)
    $PYTHON "$ROOT/tests/tools/fake_google.py" "$GOOGLE" --lifetime 600 \
        ${REFRESH:+--refresh-token "$REFRESH"} ${CHANNEL:+--channel-id "$CHANNEL"} "$@" \
        >"$GOOGLE/started" 2>"$WORK/google.log" &
    GPID=$!
    PIDS+=("$GPID")
    wait_until 60 sh -c "[ \$(wc -l <'$GOOGLE/started') -ge 3 ]" || fail "the stand-in did not start"
    GBASE=https://127.0.0.1:$(sed -n 1p "$GOOGLE/started")
    GCA=$(sed -n 2p "$GOOGLE/started")
    GPLAIN=http://127.0.0.1:$(sed -n 3p "$GOOGLE/started")
}
stop_google() {
    kill "$GPID" 2>/dev/null || true
    wait "$GPID" 2>/dev/null || true
    rm -rf "$GOOGLE"
}
# How many requests of METHOD to PATH the stand-in logged.
google_requests() {  # METHOD PATH
    $PYTHON - "$GOOGLE/log.jsonl" "$1" "$2" <<'PY'
import json, sys
log, method, path = sys.argv[1:]
try:
    entries = [json.loads(line) for line in open(log, encoding="utf-8")]
except FileNotFoundError:
    entries = []
print(sum(1 for e in entries if e["method"] == method and e["path"] == path))
PY
}
