"""The composite data file (archive file id 13290): which files make up each
composite id and which ids a race, profession and type may use.

Layout, little-endian: u8 race count R; R x 11 x 20 id lists (race, then
profession 0..10, then type 0..19), each a u16 count and that many u16 ids;
then records to the end, each a u32 header and one u32 file id per set bit of
the header's low 11 bits, lowest bit first. Record 0 is never used."""

import struct

PROFESSIONS = 11
TYPES = 20
FILES = 11

SKIN_COLOR = 0x800
OVERLAY = 0x4000
DEV = 0x20000

# File slots: geometry and four textures per sex, then a whole model.
GEOMETRY = (0, 5)
TEXTURES = (1, 2, 3, 4, 6, 7, 8, 9)
MODEL = 10


def header(files, profession=0, ctype=0, flags=0):
    """A record header from its file slots (a dict slot -> file id)."""
    if not 0 <= profession < PROFESSIONS or not 0 <= ctype < TYPES:
        raise ValueError("profession or type out of range")
    bits = 0
    for slot in files:
        if not 0 <= slot < FILES:
            raise ValueError("file slot out of range")
        bits |= 1 << slot
    return bits | flags | (profession << 18) | (ctype << 22)


def record(files, profession=0, ctype=0, flags=0):
    """The bytes of one record."""
    out = bytearray(struct.pack("<I", header(files, profession, ctype, flags)))
    for slot in sorted(files):
        out += struct.pack("<I", files[slot])
    return bytes(out)


def write(races, records):
    """races: a list, one per race, of dicts (profession, type) -> ids;
    records: a list of (files, profession, type, flags), the first of which
    is the unused record 0."""
    if len(races) > 255:
        raise ValueError("too many races")
    out = bytearray([len(races)])
    for lists in races:
        for profession in range(PROFESSIONS):
            for ctype in range(TYPES):
                ids = lists.get((profession, ctype), [])
                for cid in ids:
                    if not 0 < cid < len(records):
                        raise ValueError("list names a record that is not there")
                out += struct.pack("<H", len(ids))
                out += struct.pack("<%dH" % len(ids), *ids)
    for files, profession, ctype, flags in records:
        out += record(files, profession, ctype, flags)
    return bytes(out)
