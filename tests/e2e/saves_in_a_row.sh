# Saves in a row: each replay starts where the one before ended, read from the time
# the game window paints into every frame. A press 12 s after the first saves those
# 12 s, one 0.5 s later is refused, and one 3 s after that saves the 3.5 s since the
# second file's end.
. "$(dirname "$0")/lib_saves.sh"

later() { awk -v t="$1" -v d="$2" 'BEGIN { printf "%.6f\n", t + d }'; }
gap() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f\n", b - a }'; }

start_desktop --strip
# A ring longer than the 12 s between the first two presses.
write_config 30
start_host
ring=$(wait_prefix "host: capture " 30) || exit 1
ring=${ring#host: capture }

# Times within the ring's first segment are estimated (it counts as 5 s from its end,
# whatever FFmpeg's start and first keyframe made of it), so the replays compared here
# begin after it: a first press once the second segment has begun, and no checks on
# that press's file beyond its decoding.
for i in $(seq 300); do [ -e "$ring/seg0001.ts" ] && break; sleep 0.1; done
[ -e "$ring/seg0001.ts" ] || fail "the ring has no second segment after 30 s"
press ctrl+shift+F10
sleep_until "$(later "$PRESSED_AT" 4)"
press ctrl+shift+F10
first_at=$PRESSED_AT
sleep_until "$(later "$first_at" 12)"
press_twice ctrl+shift+F10 0.5
second_at=$PRESSED_AT
refused_at=$SECOND_AT
# The refused press gives its span back once its save has looked at the ring (after
# waiting up to 4 s for it); only then does the next press start at the second's end.
wait_line 'status: Не удалось сохранить: с прошлого сохранения прошло меньше секунды' 8
sleep_until "$(later "$refused_at" 3)"
press ctrl+shift+F10
third_at=$PRESSED_AT
wait_saved 4 15 >/dev/null || exit 1
[ "$(count_line 'tone: failure')" -eq 1 ] || fail "expected one failure tone"

# Saves may end in any order: the files in the order of their first picture.
mapfile -t files < <(find "$OUT/Replays" -name '*.mp4')
[ "${#files[@]}" -eq 4 ] || fail "expected four replays, found ${#files[@]}"
order=()
# Clean decoding is left to the replay scenario: on a loaded machine a replay can end
# in a half-written frame of the segment being written, whose upper rows (the strip)
# still decode.
for file in "${files[@]}"; do
    read_strip "$file"
    # The pictures span what the file's length says.
    check_strip_gap "$STRIP_FIRST" "$STRIP_LAST" "$(gap 0.3 "$(duration "$file")")" \
        "$(later "$(duration "$file")" 0.2)" "$file from first to last picture"
    order+=("$STRIP_FIRST $STRIP_LAST $file")
done
mapfile -t order < <(printf '%s\n' "${order[@]}" | sort -n)
read -r _ first_last _ <<<"${order[1]}"
read -r second_first second_last second <<<"${order[2]}"
read -r third_first _ third <<<"${order[3]}"
echo "strip: first ends $first_last, second $second_first..$second_last, third starts $third_first"

check_duration "$second" "$(gap "$first_at" "$second_at")" 0.5
check_duration "$third" "$(gap "$second_at" "$third_at")" 0.5
# Each file starts where the one before ended. The frame on screen at the cut may be
# in both, and the segment times the cuts come from carry the encoder's delay, which
# drifts by a few frames on a busy machine: up to 0.2 s of overlap passes.
check_strip_gap "$first_last" "$second_first" -0.2 0.5 "first to second"
check_strip_gap "$second_last" "$third_first" -0.2 0.5 "second to third"
check_no_part
send quit
wait_line "host: quit" 10
echo PASS
