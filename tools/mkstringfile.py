#!/usr/bin/env python3
"""Writes string files of the coded-text module for tests.

A string file holds one record per string index, first index first, with no
header of its own. A record is {u16 size of the whole record, u16 base
character, u8 bits per character, u8 reserved} followed by the text: plain
UTF-16 (base 0, 16 bits), or codes of `bits` bits packed least significant
bit first, where codes 1 to 31 stand for the characters of CODE_CHARS and a
code c of 32 or more for the character base + c - 32. A record whose string
carries a key has its text bytes enciphered with RC4 under the key folded
from the key's eight little-endian bytes.

Usage: mkstringfile.py FILES.json OUTDIR

The description lists files: {"id": file id, "language": n, "first": first index,
"count": records, "records": [...]}; a record is {"text": ..., "pack":
"plain" | "packed", "bits": n, "base": n, "key": n} or {"raw": {"size": n,
"base": n, "bits": n, "data": hex}} with an optional "expect" text for records
written byte by byte (damaged unless they expect a text), or {"big": n} for a
plain record of n letters; "truncate": n cuts a record after n bytes. With
"fill" the records up to count are words naming their index. Missing records up to count are empty ones. The
writer also leaves OUTDIR/manifest.txt: "file <id> <language> <first>
<name>" per file and "record <language> <index> <key> <ok|bad> <words>" per
record, words being the expected text as hexadecimal UTF-16 units.
"""

import json
import os
import struct
import sys

CODE_CHARS = "\0" + "0123456strnum()[]<>%#/:-'\" ,.!\n"
assert len(CODE_CHARS) == 32


def rotl(value, count):
    return ((value << count) | (value >> (32 - count))) & 0xFFFFFFFF


def fold_key(material):
    """The 20-byte key folded from key material of any length."""
    assert material
    folded = bytearray(material[i % len(material)] for i in range(20))
    for k in range(20, len(material)):
        folded[k % 20] ^= material[k]
    words = list(struct.unpack("<5I", bytes(folded)))
    a, b, c, d, e = 0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0
    for w in words:  # rounds 0 to 4 of SHA-1
        f = (b & c) | (~b & d)
        t = (rotl(a, 5) + f + e + 0x5A827999 + w) & 0xFFFFFFFF
        a, b, c, d, e = t, a, rotl(b, 30), c, d
    words = [(w + x) & 0xFFFFFFFF for w, x in zip(words, (a, b, c, d, e))]
    return struct.pack("<5I", *words)


def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) & 0xFF
        s[i], s[j] = s[j], s[i]
    out = bytearray()
    i = j = 0
    for byte in data:
        i = (i + 1) & 0xFF
        j = (j + s[i]) & 0xFF
        s[i], s[j] = s[j], s[i]
        out.append(byte ^ s[(s[i] + s[j]) & 0xFF])
    return bytes(out)


def utf16_units(text):
    data = text.encode("utf-16-le")
    return list(struct.unpack("<%dH" % (len(data) // 2), data))


def pack_codes(units, bits, base):
    """The text as codes of `bits` bits; the bits after the last one stay 0."""
    limit = 1 << bits
    acc = 0
    count = 0
    for unit in units:
        char = chr(unit)
        if unit and char in CODE_CHARS:
            code = CODE_CHARS.index(char)
        else:
            code = (unit - base) & 0xFFFF
            code += 32
            if not 32 <= code < limit:
                raise ValueError("character %#x does not fit %d bits over base %#x" % (unit, bits, base))
        acc |= code << count
        count += bits
    return acc.to_bytes((count + 7) // 8, "little")


def record(desc):
    """The record's bytes and the text a reader must get from them (None for
    a damaged record)."""
    if "raw" in desc:
        raw = desc["raw"]
        data = bytes.fromhex(raw.get("data", ""))
        header = struct.pack("<HHBB", raw["size"], raw.get("base", 0), raw["bits"], 0)
        expect = desc.get("expect")
        return header + data, None if expect is None else utf16_units(expect)
    text = desc["text"] if "text" in desc else "x" * desc["big"]
    units = utf16_units(text)
    if desc.get("pack", "plain") == "plain":
        base, bits = 0, 16
        data = struct.pack("<%dH" % len(units), *units)
    else:
        base, bits = desc.get("base", 0), desc["bits"]
        data = pack_codes(units, bits, base)
    key = desc.get("key", 0)
    if key:
        data = rc4(fold_key(struct.pack("<Q", key)), data)
    size = 6 + len(data)
    assert size <= 0xFFFF
    return struct.pack("<HHBB", size, base, bits, 0) + data, units


def write(desc_path, outdir):
    with open(desc_path, encoding="utf-8") as f:
        desc = json.load(f)
    os.makedirs(outdir, exist_ok=True)
    manifest = []
    for entry in desc["files"]:
        records = list(entry.get("records", []))
        for n in range(len(records), entry["count"]):
            # "fill": every further record is a word naming its index.
            records.append({"text": "w%d" % (entry["first"] + n) if entry.get("fill") else ""})
        content = bytearray()
        for n, rec in enumerate(records):
            data, units = record(rec)
            if "truncate" in rec:
                data = data[: rec["truncate"]]
                units = None
            content += data
            index = entry["first"] + n
            status = "bad" if units is None else "ok"
            words = " ".join("%04x" % u for u in (units or []))
            manifest.append("record %d %d %d %s %s" % (entry["language"], index, rec.get("key", 0), status, words))
        name = "strings%d.bin" % entry["id"]
        with open(os.path.join(outdir, name), "wb") as f:
            f.write(content)
        manifest.append("file %d %d %d %s" % (entry["id"], entry["language"], entry["first"], name))
    with open(os.path.join(outdir, "manifest.txt"), "w", encoding="ascii") as f:
        f.write("\n".join(manifest) + "\n")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    write(sys.argv[1], sys.argv[2])
