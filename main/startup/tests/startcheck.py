#!/usr/bin/env python3
"""Checks what start-up handed on, from its own reading of the layouts.

record <file> <flags> <email> <password> <character> <modifiers>
    The login record: 1140 bytes, little-endian, fields in order.
seed <hash table file> <file time> <seed a> <seed b>
    The context generator's seed from the creation's file time.
"""
import struct
import sys

RECORD = struct.Struct('<3I512sI3I512s40s12I')


def text(raw):
    units = struct.unpack('<%dH' % (len(raw) // 2), raw)
    assert 0 in units, 'text does not end'
    return ''.join(chr(u) for u in units[:units.index(0)])


def check_record(path, flags, email, password, character, modifiers):
    data = open(path, 'rb').read()
    assert RECORD.size == 1140 and len(data) == 1140, len(data)
    f = RECORD.unpack(data)
    got_flags, email_raw, held, password_raw, character_raw = f[0], f[3], f[4], f[8], f[9]
    assert got_flags == int(flags), got_flags
    assert text(email_raw) == email, text(email_raw)
    assert text(password_raw) == password, text(password_raw)
    assert text(character_raw) == character, text(character_raw)
    assert held == int(modifiers), held


def check_seed(table_path, file_time, seed_a, seed_b):
    r = struct.unpack('<256I', open(table_path, 'rb').read())
    mask = 0xFFFFFFFF

    def hash_bytes(data):
        h = 0x325D1EAE
        for c in data:
            h = (h + (r[h >> 24] ^ r[c] ^ (h >> 6))) & mask
        return h

    t = int(file_time)
    lo, hi = t & mask, t >> 32
    a = (((hi << 22) & mask) | (lo >> 10)) ^ (~lo & mask)
    b = (~hi & mask) ^ lo
    want = (hash_bytes(struct.pack('<I', a)), hash_bytes(struct.pack('<I', b)))
    assert t > 0, 'no file time'
    assert want == (int(seed_a), int(seed_b)), (want, seed_a, seed_b)


if __name__ == '__main__':
    {'record': check_record, 'seed': check_seed}[sys.argv[1]](*sys.argv[2:])
    print('ok')
