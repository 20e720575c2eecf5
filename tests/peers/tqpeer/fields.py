"""Field-coded messages: a definition is a list of 32-bit field codes
(type in bits 0-3, element size shift in bits 4-7, count from bit 8) after
the message id. A message on the wire is a u16 id and its fields in order;
ids the client sends carry bit 15."""

import struct

DWORD, FLOAT, FLOAT2, FLOAT3, INT, BYTES, ARRAY, STRING, INT_2, BYTES_2, ARRAY_2, COUNT, STRUCT = range(13)
CLIENT_ID_FLAG = 0x8000


def code(kind, shift=0, count=0):
    return kind | (shift << 4) | (count << 8)


def kind_of(c):
    return c & 0xF


def shift_of(c):
    return (c >> 4) & 0xF


def count_of(c):
    return c >> 8


class ProtocolError(Exception):
    pass


def decode_fields(read, codes, check=True):
    """Reads the fields of `codes` with read(n) -> bytes. Values: ints for
    dwords, floats (as their raw bits) and ints; tuples of raw bits for float
    pairs and triples; bytes for byte fields and arrays; str for strings; a
    list of item value lists for a struct (preceded by nothing: the item
    count is the list's length)."""
    values = []
    i = 0
    while i < len(codes):
        c = codes[i]
        k, n = kind_of(c), count_of(c)
        if k in (DWORD, FLOAT):
            values.append(struct.unpack("<I", read(4))[0])
        elif k == FLOAT2:
            values.append(struct.unpack("<2I", read(8)))
        elif k == FLOAT3:
            values.append(struct.unpack("<3I", read(12)))
        elif k in (INT, INT_2):
            values.append(int.from_bytes(read(n), "little"))
        elif k in (BYTES, BYTES_2):
            values.append(read(n))
        elif k == COUNT:
            elements = struct.unpack("<H", read(2))[0]
            if check and elements > n:
                raise ProtocolError("count %d above %d" % (elements, n))
            values.append(elements)
            if i + 1 >= len(codes) or kind_of(codes[i + 1]) not in (ARRAY, ARRAY_2):
                raise ValueError("a count must precede an array")
            values.append(read(elements << shift_of(c)))
            i += 1
        elif k == STRING:
            units = struct.unpack("<H", read(2))[0]
            if check and units >= n:
                raise ProtocolError("string of %d units in a field of %d" % (units, n))
            values.append(read(2 * units).decode("utf-16-le", "surrogatepass"))
        elif k == STRUCT:
            items = read(1)[0]
            if check and items > n:
                raise ProtocolError("%d items above %d" % (items, n))
            values.append([decode_fields(read, codes[i + 1:], check) for _ in range(items)])
            return values
        else:
            raise ValueError("field type %d" % k)
        i += 1
    return values


def encode_fields(codes, values, check=True):
    """The wire bytes of `values` (as decode_fields gives them). With check
    off, counts, lengths and sizes are written as given, for faulty
    messages."""
    out = bytearray()
    vi = 0
    i = 0
    while i < len(codes):
        c = codes[i]
        k, n = kind_of(c), count_of(c)
        v = values[vi]
        vi += 1
        if k in (DWORD, FLOAT):
            out += struct.pack("<I", v)
        elif k == FLOAT2:
            out += struct.pack("<2I", *v)
        elif k == FLOAT3:
            out += struct.pack("<3I", *v)
        elif k in (INT, INT_2):
            out += (v & ((1 << (8 * n)) - 1)).to_bytes(n, "little")
        elif k in (BYTES, BYTES_2):
            if check and len(v) != n:
                raise ValueError("byte field of %d bytes, not %d" % (len(v), n))
            out += v
        elif k == COUNT:
            array = values[vi]
            vi += 1
            if check and (v > n or len(array) != v << shift_of(c)):
                raise ValueError("count %d and array of %d bytes" % (v, len(array)))
            out += struct.pack("<H", v) + array
            i += 1
        elif k == STRING:
            units = v.encode("utf-16-le", "surrogatepass")
            if check and len(units) // 2 >= n:
                raise ValueError("string too long")
            out += struct.pack("<H", len(units) // 2) + units
        elif k == STRUCT:
            if check and len(v) > n:
                raise ValueError("too many items")
            out.append(len(v))
            for item in v:
                out += encode_fields(codes[i + 1:], item, check)
            return bytes(out)
        else:
            raise ValueError("field type %d" % k)
        i += 1
    if check and vi != len(values):
        raise ValueError("%d values for %d fields" % (len(values), vi))
    return bytes(out)


class Channel:
    """The definitions of one channel: ids the client sends and ids the
    server sends, each to its field codes."""

    def __init__(self, client_to_server, server_to_client):
        self.client_to_server = dict(client_to_server)
        self.server_to_client = dict(server_to_client)

    def encode(self, msg_id, values, check=True):
        """A server-to-client message."""
        return struct.pack("<H", msg_id) + encode_fields(self.server_to_client[msg_id], values, check)

    def decode(self, read):
        """A client-to-server message: (id without its flag, values)."""
        raw = struct.unpack("<H", read(2))[0]
        if not raw & CLIENT_ID_FLAG:
            raise ProtocolError("client message id %#x without its flag" % raw)
        msg_id = raw & ~CLIENT_ID_FLAG
        if msg_id not in self.client_to_server:
            raise ProtocolError("unknown client message %d" % msg_id)
        return msg_id, decode_fields(read, self.client_to_server[msg_id])
