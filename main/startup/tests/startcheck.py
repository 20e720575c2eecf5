#!/usr/bin/env python3
"""Checks what start-up handed on, from its own reading of the layouts.

record <file> <flags> <email> <password> <character> <modifiers> [name=value ...]
    The login record: 1140 bytes, little-endian, fields in order; the
    named u32 fields (prefFlag54, prefEnum2, prefValue19, ...) too.
seed <hash table file> <file time> <seed a> <seed b>
    The context generator's seed from the creation's file time.
"""
import struct
import sys

# The record's fields in order, with their struct codes.
FIELDS = [
    ('flags', 'I'), ('prefFlag54', 'I'), ('prefFlag78', 'I'),
    ('email', '512s'), ('modifiersHeld', 'I'),
    ('prefFlag44', 'I'), ('prefFlag55', 'I'), ('prefFlag56', 'I'),
    ('password', '512s'), ('characterName', '40s'),
    ('prefEnum2', 'I'), ('prefEnum4', 'I'), ('prefEnum5', 'I'),
    ('prefValue22', 'I'), ('prefFlag84', 'I'),
    ('prefValue39', 'I'), ('prefValue27', 'I'), ('prefValue24', 'I'),
    ('prefValue25', 'I'), ('prefValue26', 'I'), ('prefValue28', 'I'),
    ('prefValue19', 'I'),
]
RECORD = struct.Struct('<' + ''.join(code for _, code in FIELDS))


def text(raw):
    units = struct.unpack('<%dH' % (len(raw) // 2), raw)
    assert 0 in units, 'text does not end'
    return ''.join(chr(u) for u in units[:units.index(0)])


def check_record(path, flags, email, password, character, modifiers, *named):
    data = open(path, 'rb').read()
    assert RECORD.size == 1140 and len(data) == 1140, len(data)
    f = dict(zip((name for name, _ in FIELDS), RECORD.unpack(data)))
    assert f['flags'] == int(flags), f['flags']
    assert text(f['email']) == email, text(f['email'])
    assert text(f['password']) == password, text(f['password'])
    assert text(f['characterName']) == character, text(f['characterName'])
    assert f['modifiersHeld'] == int(modifiers), f['modifiersHeld']
    for pair in named:
        name, value = pair.split('=')
        assert name in f and not isinstance(f[name], bytes), name
        assert f[name] == int(value), (name, f[name], value)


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
