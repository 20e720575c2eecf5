#!/usr/bin/env python3
"""A numpy model of one mixer voice, written from its laws: linear
interpolation between source frames at a 32.32 fixed-point step of
rate / 44100, a gain per side, looping or ending at the last frame, float32
sums clipped to 16 bits.

  mixmodel.py CHANNELS RATE GAINL GAINR LOOP FRAMES < source.raw > out.raw
"""
import sys

import numpy as np


def main():
    channels, rate = int(sys.argv[1]), int(sys.argv[2])
    gains = (np.float32(float(sys.argv[3])), np.float32(float(sys.argv[4])))
    loop, frames = sys.argv[5] == "1", int(sys.argv[6])
    src = np.frombuffer(sys.stdin.buffer.read(), dtype="<i2").reshape(-1, channels)
    count = src.shape[0]
    step = (rate << 32) // 44100
    end = count << 32
    pos = 0
    out = np.zeros((frames, 2), dtype=np.float32)
    for f in range(frames):
        if pos >= end:
            if not loop:
                break
            pos %= end
        i = pos >> 32
        frac = np.float32(np.float32(pos & 0xFFFFFFFF) * np.float32(1.0 / 4294967296.0))
        nxt = i + 1
        has = nxt < count or loop
        if nxt >= count:
            nxt = 0
        for c in range(2):
            sc = c if channels == 2 else 0
            a = np.float32(src[i, sc])
            b = np.float32(src[nxt, sc]) if has else np.float32(0)
            v = a if frac == 0 else np.float32(a + np.float32(np.float32(b - a) * frac))
            out[f, c] = np.float32(out[f, c] + np.float32(v * gains[c]))
        pos += step
    out = np.clip(out, -32768, 32767).astype(np.int16)
    sys.stdout.buffer.write(out.astype("<i2").tobytes())


if __name__ == "__main__":
    main()
