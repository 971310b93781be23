#!/usr/bin/env bash
# The automatic cleanup (30 days, all three kinds) moves exactly the old unstarred
# replays and the old link to the Trash soon after start, tells so in one toast, and
# leaves everything else alone: the starred clip, today's and yesterday's files, a
# clip named after an old replay but written now, files the library does not list and
# the link's target (the ".part" is the start-up purge's, never the Trash's). A second start moves nothing more. With the largest
# number of days it moves nothing at all.
source "$(dirname "$0")/lib_program.sh"
source "$(dirname "$0")/lib_ui.sh"
source "$(dirname "$0")/lib_library.sh"
CLEANUP='"cleanup_on": true, "cleanup_replays": true, "cleanup_cuts": true, "cleanup_records": true'
TOAST_PREFIX='kestrava: toast #[0-9]+ \[info\] Старые файлы в Корзине: '

# The files that must stay: path, then the SHA-256 of their bytes and last-write time.
KEPT=()
remember_kept() {
    KEPT=(
        "$OUT/Clips/2024-03/clip_2024-03-05_18-05-07.mp4"
        "$OUT/Clips/2024-03/clip_2024-03-05_18-05-07_2.mp4"
        "$REPLAYS/${TODAY:0:7}/replay_${TODAY}_10-00-00.mp4"
        "$REPLAYS/${YESTERDAY:0:7}/replay_${YESTERDAY}_21-30-00.mp4"
        "$OUT/Recordings/${TODAY:0:7}/record_${TODAY}_09-00-00.mp4"
        "$REPLAYS/notes.txt"
        "$REPLAYS/replay_2024-03-05_18-05-07.MP4"
        "$OLD/deeper/replay_2020-01-01_00-00-00.mp4"
        "$OUT/elsewhere/replay_2020-01-01_00-00-00.mp4"
        "$OUTSIDE/target.bin"
    )
    local f
    for f in "${KEPT[@]}"; do
        echo "$f $(sha256sum <"$f" | cut -d' ' -f1) $(stat -c %Y "$f")"
    done >"$WORK/kept.txt"
}
check_kept() {
    local f
    for f in "${KEPT[@]}"; do
        grep -qxF "$f $(sha256sum <"$f" | cut -d' ' -f1) $(stat -c %Y "$f")" "$WORK/kept.txt" ||
            fail "$f was moved or changed"
    done
}
cleanup_toasts() { grep -cE "^$TOAST_PREFIX" "$WORK/kestrava.log" || true; }
# Waits until a pass has drawn today's replay (the first scan is applied), then a while.
scanned() {
    wait_until 30 has_item "replay_${TODAY}_10-00-00.mp4" || fail "the first scan was not applied"
    sleep 5
}

make_fixture
# A clip cut now from the old replay carries its stamp, but was written today.
cp "$OUT/Clips/2024-03/clip_2024-03-05_18-05-07.mp4" "$OUT/Clips/2024-03/clip_2024-03-05_18-05-07_2.mp4"
remember_kept
start_x
TOASTS=true seed_library_config "$CLEANUP, \"cleanup_days\": 30"
start_shown
want=$(printf '%s\n' replay_2020-01-01_00-00-00.mp4 replay_2024-03-05_18-05-07.mp4 \
    replay_2024-03-06_10-00-00.mp4 replay_2024-03-07_10-00-00.mp4 \
    $'replay_2024-03-08_10-00-00_\xff.mp4' | LC_ALL=C sort)
wait_until 15 sh -c "[ \"\$(ls -A '$TRASH/files' 2>/dev/null | LC_ALL=C sort)\" = '$want' ]" ||
    fail "the Trash holds \"$(trash_names)\" 15 s after start, want \"$want\""
[ -L "$TRASH/files/replay_2020-01-01_00-00-00.mp4" ] || fail "the link is no link in the Trash"
[ ! -e "$REPLAYS/replay_2020-01-01_00-00-00.mp4" ] && [ ! -L "$REPLAYS/replay_2020-01-01_00-00-00.mp4" ] ||
    fail "the link is still in the media folder"
check_kept
sleep 3
[ "$(cleanup_toasts)" = 1 ] || fail "$(cleanup_toasts) cleanup toasts, want 1"
grep -qxE "${TOAST_PREFIX}5 / Старше 30 дн., кроме избранных и загруженных" "$WORK/kestrava.log" ||
    fail "the cleanup toast does not say 5 files and 30 days"
pass "the Trash holds the five old files; everything else stays; one toast"
stop_kestrava

start_shown
scanned
[ "$(trash_names)" = "$want" ] || fail "the second start changed the Trash: $(trash_names)"
check_kept
[ "$(cleanup_toasts)" = 1 ] || fail "the second start showed a cleanup toast"
pass "a second start moves nothing and tells nothing"
stop_kestrava

# The largest number of days reads as "any age" elsewhere; here it must keep all.
rm -rf "$TRASH"
make_fixture
TOASTS=true seed_library_config "$CLEANUP, \"cleanup_days\": 4294967295"
start_shown
scanned
[ -z "$(trash_names)" ] || fail "cleanup_days 4294967295 moved $(trash_names)"
[ "$(cleanup_toasts)" = 1 ] || fail "cleanup_days 4294967295 showed a cleanup toast"
pass "cleanup_days 4294967295 moves nothing"
stop_kestrava
