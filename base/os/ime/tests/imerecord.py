#!/usr/bin/env python3
"""Reads the input-method layer's record blocks with Python's struct module,
from the layouts as the layer hands them to the event layer:

  composition: start, end, caret, composing, korean, clause count, text bytes,
               clause bytes (u32 each), the text (UTF-16 with its zero), the
               clauses {u32 start, u32 end, u32 attribute}
  candidate:   list style, total, first label, selection (i32), first of the
               page, page size, strings given, string bytes (u32 each), then
               that many zero-terminated UTF-16 strings; 5152 bytes in all
  reading:     horizontal, count, error position (i32), count x 4, then each
               character as {u16 character, u16 0}

Usage: imerecord.py KIND FILE; prints one line of text fields separated by |.
"""
import struct
import sys


def composition(data):
    head = struct.unpack_from("<8I", data, 0)
    start, end, caret, composing, korean, clauses, text_bytes, clause_bytes = head
    assert text_bytes % 2 == 0 and text_bytes >= 2, "text bytes"
    assert clause_bytes == clauses * 12, "clause bytes"
    assert len(data) == 32 + text_bytes + clause_bytes, "block size"
    text = data[32:32 + text_bytes].decode("utf-16-le")
    assert text.endswith("\0"), "zero"
    parts = [str(v) for v in head[:6]] + [text[:-1]]
    off = 32 + text_bytes
    for i in range(clauses):
        parts.append("%d-%d:%d" % struct.unpack_from("<3I", data, off + 12 * i))
    return parts


def candidate(data):
    assert len(data) == 5152, "block size"
    style, total, label, selection, first, page, given, string_bytes = struct.unpack_from("<IIIiIIII", data, 0)
    strings = data[32:32 + string_bytes].decode("utf-16-le").split("\0")
    assert strings[-1] == "" and len(strings) == given + 1, "strings"
    assert not any(data[32 + string_bytes:]), "zero fill"
    return [str(v) for v in (style, total, label, selection, first, page, given)] + strings[:-1]


def reading(data):
    horizontal, count, error, size = struct.unpack_from("<IIiI", data, 0)
    assert size == count * 4 and len(data) == 16 + size, "sizes"
    chars = []
    for i in range(count):
        c, zero = struct.unpack_from("<HH", data, 16 + 4 * i)
        assert zero == 0, "padding"
        chars.append(chr(c))
    return [str(horizontal), str(count), str(error), "".join(chars)]


def main(argv):
    with open(argv[2], "rb") as f:
        data = f.read()
    print("|".join({"composition": composition, "candidate": candidate, "reading": reading}[argv[1]](data)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
