#!/usr/bin/env bash
# Session end by signal or X loss saves the settings and ends with 0; kill -9 leaves
# nothing that blocks the next start.
source "$(dirname "$0")/lib_program.sh"
start_x
start_watcher

for sig in TERM HUP INT; do
    start_shown
    ff=$(capture_ffmpeg)
    sleep 0.3
    rm -f "$DATA/config.json"
    kill -"$sig" "$KPID"
    wait_exit 2
    [ "$EXIT_CODE" = 0 ] || fail "SIG$sig: exit $EXIT_CODE"
    [ -f "$DATA/config.json" ] || fail "SIG$sig: config.json not written"
    wait_until 2 gone "$ff" || fail "SIG$sig: FFmpeg $ff left"
    pass "SIG$sig saves the settings and exits 0"
done

start_shown
ff=$(capture_ffmpeg)
for fd in /proc/"$ff"/fd/*; do
    target=$(readlink "$fd" 2>/dev/null || true)
    case $target in
    *instance.lock* | *instance.sock*) fail "FFmpeg holds $target" ;;
    esac
done
# The listening socket shows as socket:[inode]; FFmpeg must hold none of ours.
for inode in $(ss -xlp 2>/dev/null | awk '/instance.sock/{print $8}'); do
    ls -l /proc/"$ff"/fd 2>/dev/null | grep -q "socket:\[$inode\]" && fail "FFmpeg holds the instance socket"
done
kill -9 "$KPID"
wait "$KPID" 2>/dev/null || true
wait_until 1 gone "$ff" || fail "FFmpeg $ff outlived kill -9"
start_shown
pass "after kill -9 FFmpeg is gone and the next start is a first instance"

ff=$(capture_ffmpeg)
sleep 0.3
rm -f "$DATA/config.json"
kill "$XPID"
wait_exit 2
[ "$EXIT_CODE" = 0 ] || fail "X loss: exit $EXIT_CODE"
[ -f "$DATA/config.json" ] || fail "X loss: config.json not written"
wait_until 2 gone "$ff" || fail "X loss: FFmpeg $ff left"
pass "losing the X server saves the settings and exits 0"
