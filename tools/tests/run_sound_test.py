#!/usr/bin/env python3
"""tools/run with sound, into SDL's disk driver (run under tools/xvfb-exec): the
pregame's script plays the world's music, and what the client writes is that
music - lame's own decode of the world's file is found in the output, over
an RMS well above silence - not silence nor the ambience alone.

    run_sound_test.py TQ    TQ: the client program to run

The client runs as a private copy in a fresh folder, as in
run_window_test.py; the output is read as it grows, and the client is ended
(SIGTERM to tools/run) once the music has been heard or the time is up.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import numpy

TESTS = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.dirname(TESTS)
sys.path.insert(0, TOOLS)
sys.path.insert(0, TESTS)
from worldlib import sndwriter  # noqa: E402
from run_window_test import private_copy  # noqa: E402
from world_copy import world_copy  # noqa: E402

RATE = 44100
# A second and a half of the music's opening is looked for in the output.
PIECE = int(1.5 * RATE)
# The music at the type volumes' defaults is far louder than this; a silent
# output has an RMS of 0.
MIN_RMS = 300.0
# The music alone correlates at 1, mixed with the ambience (other tones, as
# loud or louder as it swells) at about 0.5-0.9; the ambience alone or
# silence at under 0.01.
MIN_CORRELATION = 0.4
SECONDS = 180


def fail(message):
    print("FAIL:", message, flush=True)
    sys.exit(1)


def decoded(sound):
    """Left-channel levels of a world sound by lame's decoder."""
    with tempfile.TemporaryDirectory() as folder:
        mp3, raw = os.path.join(folder, "in.mp3"), os.path.join(folder, "out.raw")
        with open(mp3, "wb") as f:
            f.write(sound[11:])
        subprocess.run(["lame", "--quiet", "--decode", "-t", mp3, raw], check=True, stderr=subprocess.DEVNULL)
        levels = numpy.fromfile(raw, dtype="<i2")
    return levels[0::2].astype(numpy.float64)


def best_match(output, piece):
    """(correlation, offset) of the piece's best normalised match in the
    output, over every offset at which it fits whole."""
    n = len(piece)
    if len(output) < n:
        return 0.0, 0
    size = 1 << (len(output) + n).bit_length()
    dot = numpy.fft.irfft(numpy.fft.rfft(output, size) * numpy.conj(numpy.fft.rfft(piece, size)), size)
    dot = dot[:len(output) - n + 1]
    power = numpy.concatenate(([0.0], numpy.cumsum(output * output)))
    energy = power[n:] - power[:-n]
    norm = numpy.sqrt(numpy.maximum(energy, 1e-9) * float(numpy.dot(piece, piece)))
    # Near-silent stretches match nothing.
    score = numpy.where(energy > n * MIN_RMS * MIN_RMS, dot / norm, 0.0)
    at = int(numpy.argmax(score))
    return float(score[at]), at


def start(tq, folder, out):
    runtime = os.path.join(folder, "runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    env = dict(os.environ, TQ_RUN_PROGRAM=tq, TQ_RUN_WORLD=world_copy(folder),
               TQ_RUN_LOGS=os.path.join(folder, "logs"), XDG_RUNTIME_DIR=runtime,
               SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=out)
    env.pop("SDL_DISKAUDIODELAY", None)
    return subprocess.Popen([os.path.join(TOOLS, "run"), "-windowed"], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
    try:
        out, _ = process.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        out, _ = process.communicate()
        fail("tools/run did not end")
    return process.returncode, out


def show_log(folder):
    try:
        with open(os.path.join(folder, "logs", "Tq.log"), encoding="utf-8", errors="replace") as f:
            lines = f.readlines()
    except OSError:
        return
    sys.stdout.write("".join(lines[-60:]))


def run(tq, folder):
    piece = decoded(sndwriter.pregame_music())
    # From its first sound: the file's lead of silence is no part of it.
    first = int(numpy.argmax(numpy.abs(piece) > 0))
    piece = piece[first:first + PIECE]
    if len(piece) < PIECE or numpy.sqrt(numpy.mean(piece * piece)) < MIN_RMS:
        fail("the world's music is too short or too quiet to look for")

    out = os.path.join(folder, "out.raw")
    process = start(tq, folder, out)
    heard = (0.0, 0)
    levels = numpy.zeros(0, dtype=numpy.float64)
    try:
        end = time.monotonic() + SECONDS
        read = checked = 0
        while time.monotonic() < end:
            if process.poll() is not None:
                break
            time.sleep(1.0)
            try:
                with open(out, "rb") as f:
                    f.seek(read)
                    data = f.read()
            except OSError:
                continue
            data = data[:len(data) // 4 * 4]
            read += len(data)
            if data:
                levels = numpy.concatenate((levels, numpy.frombuffer(data, dtype="<i2")[0::2].astype(numpy.float64)))
            # Only what came since the last look (and a piece's length
            # before it, for a match across the seam).
            since = max(0, checked - PIECE + 1)
            found = best_match(levels[since:], piece)
            checked = len(levels)
            if found[0] > heard[0]:
                heard = (found[0], since + found[1])
            if heard[0] >= MIN_CORRELATION:
                break
    finally:
        status, text = stop(process)
    if heard[0] < MIN_CORRELATION:
        sys.stdout.write(text.decode(errors="replace"))
        show_log(folder)
        loud = numpy.sqrt(numpy.mean(levels * levels)) if len(levels) else 0.0
        fail("the music was not in %.1f s of output (RMS %.0f; best correlation %.2f)"
             % (len(levels) / RATE, loud, heard[0]))
    at = heard[1]
    window = levels[at:at + RATE]
    rms = float(numpy.sqrt(numpy.mean(window * window)))
    if rms < MIN_RMS:
        fail("the music came out at an RMS of %.0f" % rms)
    if status != 0:
        sys.stdout.write(text.decode(errors="replace"))
        fail("tools/run ended with %d" % status)
    print("music at %.2f s of output, correlation %.3f, RMS %.0f" % (at / RATE, heard[0], rms))


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    if not os.environ.get("DISPLAY"):
        print("SKIP: no display")
        return 0
    if not shutil.which("lame"):
        print("SKIP: no lame")
        return 0
    folder = tempfile.mkdtemp(prefix="tq-run-sound-")
    try:
        run(private_copy(os.path.abspath(argv[1]), folder), folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
