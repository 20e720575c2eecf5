"""The character messages through the peers' own codec (fields.py and the
definitions of chardefs.py), for the client's tests to compare against.

    python3 -m tqpeer.charcodec make SEED
        one line per server message, every one of the 201 in id order, with
        random values inside the definition's limits:
        "<id> <wire bytes in hexadecimal> <value> <value> ..."
    python3 -m tqpeer.charcodec hostile
        one line per hostile server message, "<name> <wire bytes in
        hexadecimal>": fields past their limits, ids without a character
        definition; the client refuses each and closes the connection
    python3 -m tqpeer.charcodec decode
        reads lines "<wire bytes in hexadecimal>" of client messages (the
        id's flag bit set) and prints "<id> <value> ..." for each, or
        "error <reason>" for bytes that are not one whole message.

Values are flattened in wire order as decimal numbers: a word, an integer
or a float's bits as one value; a float pair or triple as two or three; a
count, then each element; a string's length, then each unit; a struct's
item count, then each item's fields."""

import random
import struct
import sys

from . import chardefs
from .fields import (ARRAY, ARRAY_2, BYTES, BYTES_2, COUNT, DWORD, FLOAT, FLOAT2, FLOAT3, INT, INT_2, STRING,
                     STRUCT, ProtocolError, count_of, decode_fields, encode_fields, kind_of, shift_of)


def flatten(codes, values):
    """The values as decode_fields gives them, flattened (see above)."""
    out = []
    i = vi = 0
    while i < len(codes):
        c = codes[i]
        k = kind_of(c)
        v = values[vi]
        vi += 1
        if k in (DWORD, FLOAT, INT, INT_2):
            out.append(v)
        elif k in (FLOAT2, FLOAT3):
            out += list(v)
        elif k in (BYTES, BYTES_2):
            out += list(v)
        elif k == COUNT:
            size = 1 << shift_of(c)
            data = values[vi]
            vi += 1
            out.append(v)
            out += [int.from_bytes(data[n:n + size], "little") for n in range(0, len(data), size)]
            i += 1
        elif k == STRING:
            raw = v.encode("utf-16-le", "surrogatepass")
            units = struct.unpack("<%dH" % (len(raw) // 2), raw)
            out.append(len(units))
            out += list(units)
        elif k == STRUCT:
            out.append(len(v))
            for item in v:
                out += flatten(codes[i + 1:], item)
            return out
        i += 1
    return out


def random_values(codes, rng):
    """Values for the fields, each inside its limits."""
    values = []
    i = 0
    while i < len(codes):
        c = codes[i]
        k, n = kind_of(c), count_of(c)
        if k in (DWORD, FLOAT):
            values.append(rng.getrandbits(32))
        elif k == FLOAT2:
            values.append((rng.getrandbits(32), rng.getrandbits(32)))
        elif k == FLOAT3:
            values.append((rng.getrandbits(32), rng.getrandbits(32), rng.getrandbits(32)))
        elif k in (INT, INT_2):
            values.append(rng.getrandbits(8 * n))
        elif k in (BYTES, BYTES_2):
            values.append(bytes(rng.getrandbits(8) for _ in range(n)))
        elif k == COUNT:
            count = rng.randrange(0, n + 1)
            values.append(count)
            values.append(bytes(rng.getrandbits(8) for _ in range(count << shift_of(c))))
            i += 1
        elif k == STRING:
            # Units of the basic plane, outside the surrogates, never 0.
            length = rng.randrange(0, n)
            units = [rng.choice((rng.randrange(1, 0xD800), rng.randrange(0xE000, 0x10000))) for _ in range(length)]
            values.append(struct.pack("<%dH" % length, *units).decode("utf-16-le"))
        elif k == STRUCT:
            items = rng.randrange(0, n + 1)
            values.append([random_values(codes[i + 1:], rng) for _ in range(items)])
            return values
        else:
            raise ValueError("field type %d" % k)
        i += 1
    return values


def make(seed):
    rng = random.Random(seed)
    lines = []
    for msg_id in sorted(chardefs.RECV):
        codes = chardefs.codes(chardefs.RECV, msg_id)
        values = random_values(codes, rng)
        wire = struct.pack("<H", msg_id) + encode_fields(codes, values)
        lines.append(" ".join([str(msg_id), wire.hex()] + [str(v) for v in flatten(codes, values)]))
    return lines


def _words(values):
    return struct.pack("<%dI" % len(values), *values)


def hostile():
    """(name, wire bytes) of messages that break their definitions' rules."""
    def raw(msg_id, values):
        return struct.pack("<H", msg_id) + encode_fields(chardefs.codes(chardefs.RECV, msg_id), values, check=False)

    out = [
        # A skill bar of nine skills (at most eight).
        ("count-past-limit", raw(217, [7, 9, _words([8] * 9), 8, bytes(32), 1])),
        # A name of 32 units in a field of at most 31.
        ("string-past-limit", raw(87, [3, "x" * 32])),
        # 33 heroes in a list of at most 32.
        ("struct-past-limit", raw(119, [1, [[1, 2, 3, 4, 5]] * 33])),
    ]
    for msg_id in (19, 78, 84, 126, 183, 60000):
        out.append(("unknown-%d" % msg_id, struct.pack("<H", msg_id) + bytes(8)))
    return out


def decode(hex_wire):
    data = bytes.fromhex(hex_wire)
    pos = [0]

    def read(n):
        if pos[0] + n > len(data):
            raise EOFError("message cut at %d bytes" % len(data))
        chunk = data[pos[0]:pos[0] + n]
        pos[0] += n
        return chunk

    try:
        raw = struct.unpack("<H", read(2))[0]
        if not raw & 0x8000:
            return "error id %#x without its flag" % raw
        msg_id = raw & 0x7FFF
        if msg_id not in chardefs.SEND:
            return "error no definition of %d" % msg_id
        codes = chardefs.codes(chardefs.SEND, msg_id)
        values = decode_fields(read, codes)
    except (EOFError, ProtocolError) as e:
        return "error %s" % e
    if pos[0] != len(data):
        return "error %d bytes left" % (len(data) - pos[0])
    return " ".join([str(msg_id)] + [str(v) for v in flatten(codes, values)])


def main(argv):
    if len(argv) == 2 and argv[0] == "make":
        print("\n".join(make(int(argv[1]))))
        return 0
    if len(argv) == 1 and argv[0] == "hostile":
        print("\n".join("%s %s" % (name, wire.hex()) for name, wire in hostile()))
        return 0
    if len(argv) == 1 and argv[0] == "decode":
        for line in sys.stdin:
            if line.strip():
                print(decode(line.strip()))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
