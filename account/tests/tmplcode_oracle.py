#!/usr/bin/env python3
"""Template code text from bytes, through the standard base64 codec.

Each input line holds the bytes of one code in hex; each output line is the
code. The code packs its stream least significant bit first and gives each
character six bits lowest first; base64 groups bits most significant first.
So the bits of every byte are reversed, the result goes through base64, and
each character is replaced by the alphabet's character at the bit-reversed
index of its value.
"""

import base64
import sys

ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"


def reverse(value, bits):
    out = 0
    for i in range(bits):
        if value >> i & 1:
            out |= 1 << (bits - 1 - i)
    return out


def main():
    for line in sys.stdin:
        data = bytes.fromhex(line.strip())
        flipped = bytes(reverse(b, 8) for b in data)
        text = base64.b64encode(flipped).decode("ascii").rstrip("=")
        print("".join(ALPHABET[reverse(ALPHABET.index(c), 6)] for c in text))


if __name__ == "__main__":
    main()
