"""The flashes and beeps of av_flash (tests/fixtures/av_flash) in a capture.
Events read from FFmpeg's per-frame metadata prints (signalstats, astats): the
value series of one key and the times where it rises through a threshold.

av_flash's prints come from filter chains that set the time base to microseconds
(PICTURE_FILTERS and SOUND_FILTERS), so each frame's integer pts is in microseconds:
pts_time is printed with six significant digits only, which on a wall-clock time
line is a tenth of a second."""

# Luma per frame of a picture scaled down to 64x36.
PICTURE_FILTERS = "settb=AVTB,scale=64:36,signalstats"
# RMS level per 1 ms window (48 samples at 48 kHz).
SOUND_FILTERS = "asetnsamples=n=48:p=0,astats=metadata=1:reset=1,asettb=AVTB"
PICTURE_KEY = "lavfi.signalstats.YAVG"
SOUND_KEY = "lavfi.astats.Overall.RMS_level"

# av_flash's flash: grey from white down one level per RAMP_LEVEL_MS for RAMP_MS.
RAMP_LEVEL_MS = 0.5
RAMP_MS = 60
# Black is Y 16, white Y 235; av_flash's ramp ends at grey 135 (Y 132).
FLASH_THRESHOLD = 125
# A beep is at -9 dBFS, silence far below -60; halfway in dB keeps an encoder's
# pre-echo of a few ms before the beep below it.
BEEP_THRESHOLD = -20


def series(path, key, microseconds=False):
    """(time in seconds, value) pairs of one metadata print file: from each frame's
    integer pts when the chain ends in microseconds, else from its pts_time."""
    out, t = [], None
    with open(path) as f:
        for line in f:
            line = line.strip()
            if line.startswith("frame:"):
                fields = dict(p.split(":", 1) for p in line.split() if ":" in p)
                t = int(fields["pts"]) / 1e6 if microseconds else float(fields["pts_time"])
            elif line.startswith(key + "=") and t is not None:
                v = line.split("=", 1)[1]
                out.append((t, float(v) if v not in ("-inf", "inf", "nan") else -200.0))
    return out


def onsets(points, threshold):
    """Times where the value first reaches the threshold after being below it."""
    return [t for t, _ in rising(points, threshold)]


def rising(points, threshold):
    """(time, value) of the first point that reaches the threshold after one below it."""
    found, below = [], False
    for t, v in points:
        if v >= threshold and below:
            found.append((t, v))
        below = v < threshold
    return found


def flash_age(yavg):
    """Seconds since the flash began for a frame of luma `yavg` grabbed in its ramp."""
    grey = (yavg - 16) * 255 / 219
    return max(0.0, min(255 - grey, RAMP_MS / RAMP_LEVEL_MS)) * RAMP_LEVEL_MS / 1000


def flashes_and_beeps(yavg_path, rms_path):
    """The YAVG and RMS series of a recording of white flashes on black with beeps
    (prints of pts_time, 10 ms or shorter sound windows), and the onsets of each:
    (yavg, rms, flashes, beeps)."""
    yavg = series(yavg_path, PICTURE_KEY)
    rms = series(rms_path, SOUND_KEY)
    # Black is Y 16, white Y 235; a beep is far above -30 dBFS, silence far below -60.
    return yavg, rms, onsets(yavg, FLASH_THRESHOLD), onsets(rms, -30)


def flash_starts(yavg):
    """av_flash's flashes in a luma series: (timed, untimed). A timed flash is when
    it began, read from the grey ramp of the first frame that shows it. A flash whose
    first frame came more than RAMP_MS after the frame before it (the picture stood
    still a while, as it can on a loaded machine) is untimed, (frame time, gap): that
    frame may show the white after the ramp, which reads as a flash just begun."""
    timed, untimed = [], []
    before = None  # the frame before, while it was below the threshold
    for t, v in yavg:
        if v >= FLASH_THRESHOLD and before is not None:
            if (t - before) * 1000 > RAMP_MS:
                untimed.append((t, t - before))
            else:
                timed.append(t - flash_age(v))
        before = t if v < FLASH_THRESHOLD else None
    return timed, untimed


def av_flash_events(yavg_path, rms_path):
    """The same for av_flash's flashes and beeps through PICTURE_FILTERS and
    SOUND_FILTERS: each timed flash's start from its grey ramp, each beep's from 1 ms
    windows: (yavg, rms, flashes, beeps, untimed flashes)."""
    yavg = series(yavg_path, PICTURE_KEY, microseconds=True)
    rms = series(rms_path, SOUND_KEY, microseconds=True)
    flashes, untimed = flash_starts(yavg)
    return yavg, rms, flashes, onsets(rms, BEEP_THRESHOLD), untimed


def paired_offsets(flashes, beeps):
    """(flash time, beep minus flash) for each flash with a beep within 0.5 s."""
    out = []
    for f in flashes:
        near = min(beeps, key=lambda b: abs(b - f), default=None)
        if near is not None and abs(near - f) < 0.5:
            out.append((f, near - f))
    return out


def measure(media, folder, track=0):
    """Reads av_flash's flashes and beeps (from audio track `track`) in `media` (a
    file or "concat:a|b"), keeping its timestamps, with the prints written into
    `folder`: (yavg, rms, flashes, beeps, paired offsets, untimed flashes); None when
    FFmpeg failed."""
    import os
    import subprocess

    yavg_path = os.path.join(folder, "yavg.txt")
    rms_path = os.path.join(folder, "rms.txt")
    runs = [
        ["-map", "0:v:0", "-vf",
         f"{PICTURE_FILTERS},metadata=print:key={PICTURE_KEY}:file={yavg_path}"],
        ["-map", f"0:a:{track}", "-af",
         f"{SOUND_FILTERS},ametadata=print:key={SOUND_KEY}:file={rms_path}"],
    ]
    for run in runs:
        done = subprocess.run(["ffmpeg", "-nostdin", "-v", "fatal", "-copyts", "-i", media] + run +
                              ["-f", "null", "-"])
        if done.returncode != 0:
            return None
    yavg, rms, flashes, beeps, untimed = av_flash_events(yavg_path, rms_path)
    return yavg, rms, flashes, beeps, paired_offsets(flashes, beeps), untimed


if __name__ == "__main__":
    # media_events.py <media> <folder> [<track>]: the untimed flashes, if any, then
    # "offsets_ms: <each paired offset>", or "offsets_ms: none" when FFmpeg could not
    # read the media.
    import sys

    found = measure(sys.argv[1], sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 0)
    if found is None:
        print("offsets_ms: none")
    else:
        for t, gap in found[5]:
            print(f"untimed flash at {t:.3f} s, {gap * 1000:.0f} ms after the frame before")
        print("offsets_ms:", " ".join(f"{o * 1000:.1f}" for _, o in found[4]))
