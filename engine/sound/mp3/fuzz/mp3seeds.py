#!/usr/bin/env python3
"""Writes the seed corpus of sndmp3_decode_fuzz (corpus/sndmp3_decode_fuzz/)
from the decoder's test fixtures: the first few kilobytes of a stream of each
kind, after one option byte. Run by hand when the fixtures change."""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
PICKS = ["mpeg1-joint-44100", "mpeg1-short-32000", "mpeg1-crc-48000", "mpeg2-mono-22050", "mpeg2-vbr-24000",
         "mpeg25-stereo-8000", "mpeg25-short-11025", "writer-tables-mpeg1", "writer-dual-mpeg2",
         "writer-is-ms-mpeg1-mixed", "writer-is-mpeg2-short", "writer-crc-mpeg2-22050-on"]


def main():
    scratch = sys.argv[1] if len(sys.argv) > 1 else "/tmp/sndmp3-fixtures"
    folder = subprocess.run(["/usr/bin/python3", os.path.join(HERE, "..", "tests", "mp3fixtures.py"), scratch],
                            check=True, capture_output=True, text=True).stdout.strip()
    names = [line.split()[1] for line in open(os.path.join(folder, "manifest.txt"))]
    out = os.path.join(HERE, "corpus", "sndmp3_decode_fuzz")
    os.makedirs(out, exist_ok=True)
    for i, pick in enumerate(PICKS):
        name = next(n for n in names if n.startswith(pick))
        with open(os.path.join(folder, name + ".mp3"), "rb") as f:
            data = f.read(6000)
        with open(os.path.join(out, pick), "wb") as f:
            f.write(bytes([(i * 37) & 0x1F]) + data)


if __name__ == "__main__":
    main()
