"""Events read from FFmpeg's per-frame metadata prints (signalstats, astats): the
value series of one key and the times where it rises through a threshold."""


def series(path, key):
    """(pts_time, value) pairs of one metadata print file."""
    out, t = [], None
    with open(path) as f:
        for line in f:
            line = line.strip()
            if line.startswith("frame:"):
                t = float(line.rsplit("pts_time:", 1)[1])
            elif line.startswith(key + "=") and t is not None:
                v = line.split("=", 1)[1]
                out.append((t, float(v) if v not in ("-inf", "inf", "nan") else -200.0))
    return out


def onsets(points, threshold):
    """Times where the value first reaches the threshold after being below it."""
    found, below = [], False
    for t, v in points:
        if v >= threshold and below:
            found.append(t)
        below = v < threshold
    return found


def flashes_and_beeps(yavg_path, rms_path):
    """The YAVG and RMS series of a recording of white flashes on black with beeps,
    and the onsets of each: (yavg, rms, flashes, beeps)."""
    yavg = series(yavg_path, "lavfi.signalstats.YAVG")
    rms = series(rms_path, "lavfi.astats.Overall.RMS_level")
    # Black is Y 16, white Y 235; a beep is far above -30 dBFS, silence far below -60.
    return yavg, rms, onsets(yavg, 125), onsets(rms, -30)
