# Shared by tests/e2e/settings_*.sh, which source only this: the program as the test
# host that logs its items (through lib_library.sh), an FFmpeg first on PATH that answers every encoder probe with
# success, logs each other argument list to $FFMPEG_LOG and runs the real FFmpeg
# with NVIDIA's encoder and its options replaced by libx264 (there is no GPU here);
# and reading config.json.
source "$(dirname "${BASH_SOURCE[0]}")/lib_program.sh"
source "$(dirname "${BASH_SOURCE[0]}")/lib_ui.sh"
source "$(dirname "${BASH_SOURCE[0]}")/lib_library.sh"
source "$(dirname "${BASH_SOURCE[0]}")/lib_frame.sh"
FFMPEG_LOG=$WORK/ffmpeg-args.log
WRAP=$WORK/wrap
mkdir -p "$WRAP"
cat >"$WRAP/ffmpeg" <<WRAPPER
#!/usr/bin/env bash
for a in "\$@"; do
    [ "\$a" = color=s=256x144:d=0.1 ] && exit 0
done
printf '%s\n' "\$*" >>"$FFMPEG_LOG"
args=() skip=0
for a in "\$@"; do
    if [ \$skip -gt 0 ]; then skip=\$((skip - 1)); continue; fi
    case "\$a" in
        h264_nvenc) args+=(libx264) ;;
        -preset) args+=(-preset veryfast); skip=1 ;;
        -rc | -cq | -b:v | -spatial-aq) skip=1 ;;
        *) args+=("\$a") ;;
    esac
done
exec /usr/bin/ffmpeg "\${args[@]}"
WRAPPER
chmod +x "$WRAP/ffmpeg"
export PATH=$WRAP:$PATH

# The value of a key of config.json as JSON text ("30", "\"libx264\"").
config_value() {  # KEY
    $PYTHON -c 'import json, sys; print(json.dumps(json.load(open(sys.argv[1]))[sys.argv[2]]))' \
        "$DATA/config.json" "$1" 2>/dev/null
}
config_is() { [ "$(config_value "$1")" = "$2" ]; }

# The newest capture argument list the wrapper logged.
last_capture_args() { grep -- x11grab "$FFMPEG_LOG" | tail -n1; }

# The ring folders (each capture has its own) that hold a first segment.
rings_with_first_segment() {
    find "$OUT/.cache/buffer" -mindepth 2 -maxdepth 2 -name seg0000.ts -printf '%h\n' 2>/dev/null |
        LC_ALL=C sort
}

# Chooses ENTRY in the combo with the id ID. A list is placed in the pass after it
# opens, so its entries are looked up once it has settled.
choose() {  # ID ENTRY
    click_item "$1"
    wait_until 10 has_item "$2" || fail "the list of \"$1\" shows no \"$2\""
    sleep 1
    click_item "$2"
    # A click the busy display lost leaves the list open: once more then.
    if ! wait_until 3 not_in_last_pass "$2"; then
        click_item "$2"
        wait_until 5 not_in_last_pass "$2" || fail "the list of \"$1\" stays open"
    fi
}
