#!/usr/bin/env bash
# Listing 5,000 videos: fetch_cloud_videos (bench_cloud_list fetch) against the stand-in
# for Google on loopback HTTPS with keep-alive, each round against a floor timed in the
# same go, in turns:
#   (a) items without thumbnails: ÷ one curl run of the token request and the same 100
#       list URLs in one invocation (so its connection is reused). Target <= 1.3.
#   (b) 5,000 thumbnails of 320x180: ÷ (one curl run of those 101 + 5,000 URLs plus a
#       bare TurboJPEG decode loop over the same 5,000 files). Target <= 1.3.
# Also the resident memory the rows of (b) added, against 5,000 x 192 x 108 x 4 bytes.
#
#   KESTRAVA_BENCH_BIN          the build folder (default build/)
#   KESTRAVA_BENCH_CLOUD_COUNT  videos (default 5000)
#   KESTRAVA_BENCH_CLOUD_RUNS   rounds, one run of each per round (default 3)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN=${KESTRAVA_BENCH_BIN:-$ROOT/build}
PROGRAM=$BIN/bench/bench_cloud_list
COUNT=${KESTRAVA_BENCH_CLOUD_COUNT:-5000}
RUNS=${KESTRAVA_BENCH_CLOUD_RUNS:-3}
for tool in curl ffmpeg python3; do
    command -v "$tool" >/dev/null || { echo "not measured ($tool missing)"; exit 0; }
done
[ -x "$PROGRAM" ] || { echo "not measured ($PROGRAM not built)"; exit 0; }

WORK=$(mktemp -d /tmp/kestrava-bench-cloud.XXXXXX)
GPID=
stop_google() {
    if [ -n "$GPID" ]; then kill "$GPID" 2>/dev/null || true; wait "$GPID" 2>/dev/null || true; fi
    GPID=
}
trap 'stop_google; rm -rf "$WORK"' EXIT

THUMB=$WORK/thumb.jpg
ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc2=size=320x180 -frames:v 1 -q:v 3 "$THUMB"

BASE= CA=
start_google() {  # FOLDER [fake_google.py options]
    local folder=$1
    shift
    mkdir -p "$folder"
    python3 "$ROOT/tests/tools/fake_google.py" "$folder" --lifetime 3600 --refresh-token rt-0 \
        --any-video "$@" >"$folder/started" 2>"$folder/stderr" &
    GPID=$!
    for _ in $(seq 300); do
        [ "$(wc -l <"$folder/started")" -ge 2 ] && break
        sleep 0.1
    done
    BASE=https://127.0.0.1:$(sed -n 1p "$folder/started")
    CA=$(sed -n 2p "$folder/started")
    [ -n "$CA" ] || { echo "the stand-in did not start"; exit 1; }
}

# curl's configuration: the token request, then with the token of the first fetch the
# list URLs of batches of 50 ids (as the fetch asks), then the thumbnails when asked.
write_curl_config() {  # FILE WITH_THUMBNAILS
    local file=$1 thumbnails=$2
    {
        echo "url = \"$BASE/token\""
        echo 'data = "refresh_token=rt-0&grant_type=refresh_token"'
        echo 'output = "/dev/null"'
        echo 'next'
        # Options after "next" start afresh.
        echo "cacert = \"$CA\""
        echo 'http1.1'
        echo 'fail'
        echo 'header = "Authorization: Bearer at-1"'
        local i ids
        for ((i = 0; i < COUNT; i += 50)); do
            ids=$(seq -f 'v%05g' "$i" "$((i + 49 < COUNT - 1 ? i + 49 : COUNT - 1))" | paste -sd, |
                sed 's/,/%2C/g')
            echo "url = \"$BASE/youtube/v3/videos?part=snippet,status,contentDetails&id=$ids\""
            echo 'output = "/dev/null"'
        done
        if [ "$thumbnails" = 1 ]; then
            for ((i = 0; i < COUNT; i++)); do
                printf 'url = "%s/vi/v%05d/mqdefault.jpg"\noutput = "/dev/null"\n' "$BASE" "$i"
            done
        fi
    } >"$file"
}

figure() { sed -n "s/^$1=//p"; }
now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.4f\", $1 }"; }
median() { sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

# One measurement: fetch and floor in turns; prints the medians.
measure() {  # NAME WITH_THUMBNAILS
    local name=$1 thumbnails=$2 round fetch_s floor_s started out rss=0
    write_curl_config "$WORK/$name.curl" "$thumbnails"
    "$PROGRAM" fetch "$BASE" "$CA" "$COUNT" >"$WORK/$name.warm"  # issues at-1
    : >"$WORK/$name.fetch"
    : >"$WORK/$name.floor"
    for ((round = 0; round < RUNS; round++)); do
        for turn in $((round % 2)) $((1 - round % 2)); do
            if [ "$turn" = 0 ]; then
                out=$("$PROGRAM" fetch "$BASE" "$CA" "$COUNT")
                echo "$out" | figure seconds >>"$WORK/$name.fetch"
                rss=$(echo "$out" | figure rss_growth_bytes)
                echo "$out" | figure images >"$WORK/$name.images"
            else
                started=$(now)
                curl -sS --fail --http1.1 --cacert "$CA" -K "$WORK/$name.curl"
                floor_s=$(calc "$(now) - $started")
                if [ "$thumbnails" = 1 ]; then
                    floor_s=$(calc "$floor_s + $("$PROGRAM" decode "$THUMB" "$COUNT" | figure seconds)")
                fi
                echo "$floor_s" >>"$WORK/$name.floor"
            fi
        done
    done
    fetch_s=$(median <"$WORK/$name.fetch")
    floor_s=$(median <"$WORK/$name.floor")
    echo "$name: fetch_cloud_videos ${fetch_s} s, floor ${floor_s} s, ratio $(calc "$fetch_s / $floor_s") (target <= 1.3), images $(cat "$WORK/$name.images")"
    LAST_RSS=$rss
}

start_google "$WORK/a" --no-thumbnails
measure "(a) $COUNT items without thumbnails" 0
stop_google

start_google "$WORK/b" --thumbnail-file "$THUMB"
measure "(b) $COUNT items with 320x180 thumbnails" 1
stop_google
expected=$((COUNT * 192 * 108 * 4))
echo "(b) resident memory added by the rows: $LAST_RSS bytes, $(calc "$LAST_RSS / $expected") x of $COUNT x 192 x 108 x 4 = $expected bytes"
