#!/usr/bin/env python3
"""Makes the decoder's fixtures: signals from numpy encoded by lame.

Usage: mp3fixtures.py OUTDIR

Writes OUTDIR/<name>.mp3 and OUTDIR/manifest.txt with one line per file:
"<group> <name>". The files are made in a fresh folder that is then renamed,
under a lock, so test processes running side by side see either all of them
or none, and only one of them makes them.
"""
import fcntl
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import wave

import numpy as np

import mp3writer

RATES = [8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000]


def version(rate):
    if rate >= 32000:
        return "mpeg1"
    return "mpeg2" if rate >= 16000 else "mpeg25"


def signal(kind, rate, seconds, channels, seed):
    n = int(rate * seconds)
    t = np.arange(n) / rate
    rng = np.random.default_rng(seed)
    nyq = rate / 2
    if kind == "sine":
        x = 0.5 * np.sin(2 * np.pi * 440 * t) + 0.2 * np.sin(2 * np.pi * min(3000, nyq * 0.6) * t)
    elif kind == "sweep":
        f0, f1 = 40.0, nyq * 0.95
        k = np.log(f1 / f0) / seconds
        x = 0.6 * np.sin(2 * np.pi * f0 * (np.exp(k * t) - 1) / k)
    elif kind == "noise":
        x = 0.3 * rng.standard_normal(n)
    elif kind == "transient":
        # Silence broken by sharp decaying bursts: the encoder switches to
        # short blocks around each one.
        x = np.zeros(n)
        step = int(rate * 0.11)
        for start in range(step // 3, n, step):
            m = min(n - start, int(rate * 0.03))
            burst = rng.standard_normal(m) * np.exp(-np.arange(m) / (rate * 0.004))
            x[start:start + m] += 0.9 * burst
    else:
        raise ValueError(kind)
    if channels == 1:
        return x[:, None]
    # A second channel that differs from the first.
    other = 0.4 * np.sin(2 * np.pi * 660 * t + 0.3) + 0.1 * rng.standard_normal(n)
    if kind == "transient":
        other = np.roll(x, step // 2) * 0.7
    return np.stack([x, other], axis=1)


def write_wav(path, data, rate):
    pcm = np.clip(np.round(data * 32767), -32768, 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(pcm.shape[1])
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm.tobytes())


def lame(wav, mp3, rate, options, tag=False):
    # -t: no tag frame ("Xing" or "Info") before the sound.
    command = ["lame", "--quiet"] + ([] if tag else ["-t"]) + ["--resample", str(rate / 1000.0)]
    subprocess.run(command + options + [wav, mp3], check=True)


def lame_cases(rate):
    cases = []
    v = version(rate)
    low, high = {"mpeg1": (32, 320), "mpeg2": (8, 160), "mpeg25": (8, 64)}[v]
    mid = {"mpeg1": 128, "mpeg2": 64, "mpeg25": 32}[v]
    cases += [
        (v + "-mono", "sweep", 1, ["-m", "m", "-b", str(low)]),
        (v + "-mono", "sine", 1, ["-m", "m", "-b", str(high)]),
        (v + "-stereo", "noise", 2, ["-m", "s", "-b", str(high)]),
        (v + "-stereo", "sweep", 2, ["-m", "s", "-b", str(low)]),
        (v + "-joint", "sine", 2, ["-m", "j", "-b", str(mid)]),
        (v + "-joint", "noise", 2, ["-m", "f", "-b", str(mid)]),
        (v + "-vbr", "sweep", 2, ["-m", "j", "-V", "2"]),
        (v + "-vbr", "noise", 1, ["-m", "m", "-V", "6"]),
        (v + "-crc", "sine", 2, ["-m", "j", "-p", "-b", str(mid)]),
        (v + "-short", "transient", 2, ["-m", "j", "-b", str(mid)]),
        (v + "-short", "transient", 1, ["-m", "m", "-b", str(high)]),
        ]
    return cases


# Files as lame writes them by default: a tag frame first, which holds no
# sound.
TAGGED = [
    ("tagged-cbr", 44100, "sine", 2, ["-m", "j", "-b", "128"]),
    ("tagged-vbr", 44100, "sweep", 2, ["-m", "j", "-V", "2"]),
    ("tagged-crc", 44100, "sine", 1, ["-m", "m", "-p", "-b", "128"]),
    ("tagged-mpeg2", 22050, "sine", 1, ["-m", "m", "-b", "64"]),
    ("tagged-mpeg25", 8000, "sweep", 2, ["-m", "j", "-b", "32"]),
]


def make(out):
    names = []
    with tempfile.TemporaryDirectory() as scratch:
        index = 0
        for rate in RATES:
            for group, kind, channels, options in lame_cases(rate):
                name = "%s-%d-%s-%d-%d" % (group, rate, kind, channels, index)
                index += 1
                wav = os.path.join(scratch, name + ".wav")
                write_wav(wav, signal(kind, rate, 0.6, channels, index), rate)
                lame(wav, os.path.join(out, name + ".mp3"), rate, options)
                names.append((group, name))
        for group, rate, kind, channels, options in TAGGED:
            name = "%s-%d-%s-%d-%d" % (group, rate, kind, channels, index)
            index += 1
            wav = os.path.join(scratch, name + ".wav")
            write_wav(wav, signal(kind, rate, 0.6, channels, index), rate)
            lame(wav, os.path.join(out, name + ".mp3"), rate, options, tag=True)
            names.append((group, name))
    for group, name, data in mp3writer.fixtures():
        with open(os.path.join(out, name + ".mp3"), "wb") as f:
            f.write(data)
        names.append((group, name))
    with open(os.path.join(out, "manifest.txt"), "w") as f:
        for group, name in names:
            f.write("%s %s\n" % (group, name))


def stamp():
    h = hashlib.sha256()
    here = os.path.dirname(os.path.abspath(__file__))
    for name in ("mp3fixtures.py", "mp3writer.py"):
        with open(os.path.join(here, name), "rb") as f:
            h.update(f.read())
    return h.hexdigest()[:16]


def main():
    out = sys.argv[1]
    final = os.path.join(out, stamp())
    os.makedirs(out, exist_ok=True)
    # One maker at a time: test processes started side by side wait for the
    # first one's files instead of all making their own.
    with open(os.path.join(out, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.exists(os.path.join(final, "manifest.txt")):
            work = tempfile.mkdtemp(dir=out, prefix="making-")
            try:
                make(work)
                os.rename(work, final)
            finally:
                if os.path.exists(work):
                    shutil.rmtree(work)
    print(final)


if __name__ == "__main__":
    main()
