#!/usr/bin/env python3
"""The world's sounds: MP3 files made at build time, and compiled sound
scripts.

MP3: 16-bit PCM (tones, or speech from espeak-ng) encoded by Debian's
lame at a constant bit rate. lame's own information frame (first frame) is
read for the encoder delay and padding and then dropped; the file starts
with an 11-byte "AMP" header: "AMP", u32 lead, u32 tail, in sample frames -
the samples a decoder gives before and after the source (the encoder's delay
plus the decoder's 529, and the padding less those 529).

Sound scripts: a chunk container ("ffvk", type 8) with chunk 1 the file
names (UTF-16, each zero-terminated) and chunk 2 the byte code of the
script machine, assembled from a list of (mnemonic, operand) pairs with
labels for jumps.

    sndwriter.py FILE.mp3 [tone|speech]   writes one sample file
"""

import array
import math
import os
import random
import struct
import subprocess
import sys
import tempfile
import wave

DECODER_DELAY = 529
RATE = 44100

# The base ids of the world's sounds.
PREGAME_SCRIPT = 96693
PREGAME_MUSIC = 96694
LONG_AMBIENT = 134812
CARD_SOUNDS = (175326, 175324, 175330)
WHISPER = 152357

# Category keys (as the client computes them from the names).
CATEGORY_KEYS = {"music": 0x300A2B5B}


def file_id_name(file_id):
    """The two-character archive path of a file id."""
    return chr((file_id - 1) % 0xFF00 + 0x100) + chr((file_id - 1) // 0xFF00 + 0x100)


# --- PCM sources ---------------------------------------------------------

def _frames(left, right):
    """16-bit little-endian frames of one or two lists of levels in -1..1."""
    out = array.array("h")
    clip = lambda v: max(-32767, min(32767, int(round(v * 32767))))
    if right is None:
        out.extend(clip(v) for v in left)
    else:
        for l, r in zip(left, right):
            out.append(clip(l))
            out.append(clip(r))
    if sys.byteorder != "little":
        out.byteswap()
    return out.tobytes()


def tone(freqs, seconds, channels=2, level=0.35, fade=0.01):
    """A sum of sines (Hz) with short fades in and out, as 16-bit frames."""
    n = int(RATE * seconds)
    left = []
    for i in range(n):
        t = i / RATE
        s = sum(math.sin(2 * math.pi * f * t + 0.3 * k) for k, f in enumerate(freqs)) / max(len(freqs), 1)
        ramp = min(1.0, min(t, (n - 1 - i) / RATE) / fade) if fade else 1.0
        left.append(s * ramp * level)
    if channels == 1:
        return _frames(left, None), 1, RATE
    right = [0.9 * left[i - 7] for i in range(n)]
    return _frames(left, right), 2, RATE


def ambience(seconds):
    """A slowly swelling drone with a little noise: long enough to stream."""
    n = int(RATE * seconds)
    rng = random.Random(134812)
    left = []
    for i in range(n):
        t = i / RATE
        swell = 0.6 + 0.4 * math.sin(2 * math.pi * 0.1 * t)
        s = (0.5 * math.sin(2 * math.pi * 110 * t) + 0.3 * math.sin(2 * math.pi * 165.5 * t)) * swell
        left.append(0.3 * (s + 0.05 * rng.gauss(0.0, 1.0)))
    right = [left[i - 50] for i in range(n)]
    return _frames(left, right), 2, RATE


def speech(text, whisper=False):
    """espeak-ng's speech of the text, as 16-bit mono frames and its rate."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "speech.wav")
        voice = "en+whisper" if whisper else "en"
        subprocess.run(["espeak-ng", "-v", voice, "-s", "150", "-w", path, text], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with wave.open(path, "rb") as w:
            assert w.getsampwidth() == 2
            return w.readframes(w.getnframes()), w.getnchannels(), w.getframerate()


# --- MP3 -----------------------------------------------------------------

BITRATES_MPEG1 = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]
BITRATES_MPEG2 = [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160]
RATES = {3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000]}


def frame_bytes(header):
    """Length of the layer III frame whose four header bytes are given."""
    version = (header[1] >> 3) & 3
    bitrate_index = header[2] >> 4
    rate = RATES[version][(header[2] >> 2) & 3]
    padding = (header[2] >> 1) & 1
    if version == 3:
        return 144000 * BITRATES_MPEG1[bitrate_index] // rate + padding
    return 72000 * BITRATES_MPEG2[bitrate_index] // rate + padding


def lame_tag(mp3):
    """(delay, padding, length of the information frame) from lame's tag."""
    length = frame_bytes(mp3[:4])
    frame = mp3[:length]
    at = frame.find(b"Info")
    if at < 0:
        at = frame.find(b"Xing")
    assert at >= 0, "lame wrote no information frame"
    flags = struct.unpack(">I", frame[at + 4:at + 8])[0]
    pos = at + 8
    for bit, size in ((1, 4), (2, 4), (4, 100), (8, 4)):
        if flags & bit:
            pos += size
    assert frame[pos:pos + 4] == b"LAME", "no encoder tag"
    d = frame[pos + 21:pos + 24]
    delay = (d[0] << 4) | (d[1] >> 4)
    padding = ((d[1] & 0x0F) << 8) | d[2]
    return delay, padding, length


def mp3(pcm, channels, rate, kbps=128):
    """The "AMP" header and lame's MP3 of the 16-bit PCM frames."""
    mode = "m" if channels == 1 else "j"
    with tempfile.TemporaryDirectory() as folder:
        raw = os.path.join(folder, "in.raw")
        out = os.path.join(folder, "out.mp3")
        with open(raw, "wb") as f:
            f.write(pcm)
        subprocess.run(["lame", "--quiet", "-r", "-s", "%g" % (rate / 1000.0), "--bitwidth", "16", "--signed",
                        "--little-endian", "-m", mode, "--cbr", "-b", str(kbps), "--noreplaygain", raw, out],
                       check=True, stderr=subprocess.DEVNULL)
        with open(out, "rb") as f:
            data = f.read()
    delay, padding, info = lame_tag(data)
    lead = delay + DECODER_DELAY
    tail = max(padding - DECODER_DELAY, 0)
    return b"AMP" + struct.pack("<II", lead, tail) + data[info:]


# --- Sound scripts -------------------------------------------------------

OPS = {
    "pushr": (0, 1), "setr": (1, 1), "push": (2, 4), "pop": (3, 0), "add": (4, 0), "sub": (5, 0), "lt": (6, 0),
    "jz": (7, 2), "jnz": (8, 2), "jmp": (9, 2), "end": (10, 0), "wait": (11, 0), "random": (12, 0),
    "play": (13, 0), "pan": (14, 0), "volume": (15, 0), "pitch": (16, 0), "mode3d": (17, 0), "duration": (19, 0),
    "voloffset": (23, 0), "category": (24, 0), "musicstate": (25, 0), "music": (26, 0), "waitchildren": (27, 0),
    "eq": (28, 0), "musicplaying": (30, 0), "musicend": (31, 0), "ne": (40, 0), "getvar": (47, 0),
    "volkey": (20, 0), "pankey": (21, 0), "pitchkey": (22, 0), "setvar": (46, 0),
}


def assemble(program):
    """Byte code of a list of (mnemonic, operand) pairs and label strings."""
    labels = {}
    at = 0
    for item in program:
        if isinstance(item, str):
            labels[item] = at
        else:
            at += 1 + OPS[item[0]][1]
    code = bytearray()
    for item in program:
        if isinstance(item, str):
            continue
        op, size = OPS[item[0]]
        code.append(op)
        operand = item[1] if len(item) > 1 else None
        if size == 1:
            code.append(operand)
        elif size == 2:
            code += struct.pack("<H", labels[operand] if isinstance(operand, str) else operand)
        elif size == 4:
            code += struct.pack("<i", operand - (1 << 32) if operand >= 1 << 31 else operand)
    return bytes(code)


def script(names, program):
    """A compiled sound script: container type 8, names and byte code."""
    names_chunk = b"".join(n.encode("utf-16-le") + b"\0\0" for n in names)
    code = assemble(program)
    out = bytearray(b"ffvk" + bytes([8]))
    for chunk_id, data in ((1, names_chunk), (2, code)):
        out += struct.pack("<II", chunk_id, len(data)) + data
    return bytes(out)


# --- The world's files ---------------------------------------------------

def pregame_script():
    """Starts the pregame music and starts it again whenever the music
    state changes; the music category makes the request music."""
    music_key = CATEGORY_KEYS["music"]
    program = [
        "start",
        ("musicstate",), ("setr", 0), ("pop",),
        ("push", music_key), ("category",), ("push", 0), ("play",),
        "watch",
        ("push", 2000), ("wait",),
        ("musicstate",), ("pushr", 0), ("ne",), ("jnz", "start"),
        ("jmp", "watch"),
    ]
    return script([file_id_name(PREGAME_MUSIC)], program)


def pregame_music():
    # A slow arpeggio, long enough to be heard as music.
    parts = []
    for f in (220.0, 277.2, 329.6, 440.0, 329.6, 277.2) * 2:
        pcm, _, _ = tone([f, f * 1.5], 0.5, channels=2, level=0.25, fade=0.05)
        parts.append(pcm)
    return mp3(b"".join(parts), 2, RATE)


def long_ambient():
    # Over 262144 bytes of MP3: it plays as a stream.
    return mp3(*ambience(20.0))


def card_sound(index):
    base = (660.0, 880.0, 990.0)[index]
    return mp3(*tone([base, base * 2.01], 0.12, channels=2, level=0.4, fade=0.005))


def whisper():
    return mp3(*speech("the lantern remembers", whisper=True))


def writers():
    """(base id, name, writer) of the world's sounds."""
    out = [
        (PREGAME_SCRIPT, "sound-pregame-script", pregame_script),
        (PREGAME_MUSIC, "sound-pregame-music", pregame_music),
        (LONG_AMBIENT, "sound-long-ambient", long_ambient),
        (WHISPER, "sound-whisper", whisper),
    ]
    for i, base_id in enumerate(CARD_SOUNDS):
        out.append((base_id, "sound-card-%d" % i, lambda i=i: card_sound(i)))
    return out


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    kind = argv[2]
    if kind == "tone":
        data = mp3(*tone([441.0], 1.0))
    elif kind == "speech":
        data = whisper()
    else:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
