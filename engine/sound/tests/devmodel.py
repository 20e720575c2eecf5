#!/usr/bin/env python3
"""A numpy model of what each sound device makes of a mono 16-bit source at
the output's own rate, written from the devices' laws apart from the C++:

  DirectSound-shaped ("ds"): volume v mB is the gain 10^(v/2000); a pan p
  (-1..1) becomes p * 10000 mB taken off the far side; a 3D buffer fades by
  min / (min + rolloff * (d - min)) beyond its minimum distance, is silent
  beyond its maximum distance, and its side share s (the direction's part
  along the listener's right-hand axis, top x front, top (0, 0, -1)) takes
  s / 2 off the far side.
  FMOD-shaped ("fmod"): the same gain from mB, a pan p scales the far side
  by 1 - |p|; a 3D channel fades by the same law but is held at its maximum
  distance, and pans by its side share (right-hand axis up x forward, up
  (0, 0, -1)).

Each side is the source times its gain in float32, cut toward zero.

  devmodel.py LAW VOLUME PAN 3D X Y Z FX FY FZ MIN MAX ROLLOFF < src.raw > out.raw
      3D is 0 or 1; X Y Z the sound's position relative to the listener,
      FX FY FZ the listener's front. Writes the stereo frames of one play.
"""
import sys

import numpy as np


def gains(law, volume, pan, is3d, pos, front, near, far, rolloff):
    g = 10.0 ** (volume / 2000.0)
    left = right = 1.0
    if pan > 0:
        left = 10.0 ** (-pan * 10000 / 2000.0) if law == "ds" else 1.0 - pan
    elif pan < 0:
        right = 10.0 ** (pan * 10000 / 2000.0) if law == "ds" else 1.0 + pan
    if is3d:
        pos, front = np.array(pos, dtype=float), np.array(front, dtype=float)
        top = np.array([0.0, 0.0, -1.0])
        d = float(np.linalg.norm(pos))
        if law == "ds" and d > far:
            g = 0.0
        else:
            held = min(d, far)
            if held > near:
                g *= near / (near + rolloff * (held - near))
        axis = np.cross(top, front)
        if d > 0 and np.linalg.norm(axis) > 0:
            s = float(np.clip(np.dot(pos, axis) / (d * np.linalg.norm(axis)), -1, 1))
            if law == "ds":
                left *= 1 - s / 2 if s > 0 else 1
                right *= 1 + s / 2 if s < 0 else 1
            else:
                left, right = (1 - s, 1.0) if s > 0 else (1.0, 1 + s)
    return g * left, g * right


def main(argv):
    if len(argv) != 13:
        sys.exit(__doc__)
    law = argv[0]
    volume, pan, is3d = int(argv[1]), float(argv[2]), argv[3] == "1"
    pos = [float(v) for v in argv[4:7]]
    front = [float(v) for v in argv[7:10]]
    near, far, rolloff = float(argv[10]), float(argv[11]), float(argv[12])
    gl, gr = gains(law, volume, pan, is3d, pos, front, near, far, rolloff)
    src = np.frombuffer(sys.stdin.buffer.read(), dtype="<i2").astype(np.float32)
    out = np.empty((src.size, 2), dtype=np.float32)
    out[:, 0] = src * np.float32(gl)
    out[:, 1] = src * np.float32(gr)
    out = np.clip(np.trunc(out), -32768, 32767).astype("<i2")
    sys.stdout.buffer.write(out.tobytes())


if __name__ == "__main__":
    main(sys.argv[1:])
