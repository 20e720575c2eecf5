"""The item requests the client sends the game server (ids 99-133 on the
game channel), written from the protocol's field-code table apart from the
client's copy, for the client's tests to decode what it sends.

    python3 -m tqpeer.itemcodec decode
        reads lines "<wire bytes in hexadecimal>" of client messages (the
        id's flag bit set) and prints "<id> <value> ..." for each, or
        "error <reason>" for bytes that are not one whole message.

Values are flattened as charcodec.py flattens them: a word or integer as
one value, a count and then each element."""

import struct
import sys

from .charcodec import flatten
from .fields import ProtocolError, decode_fields

U8, U16, U32 = 0x104, 0x204, 0x404

SEND = {
    99: [U32],
    100: [U32, U32, U8],
    101: [U32, U8, U16, U8],
    102: [U16],
    103: [U32],
    104: [U32, 0x42B, 0x6],          # count <= 4 of 4-byte dye items
    105: [U32, U8],
    106: [U32, U32],
    107: [U32, U32],
    108: [U32, U32],
    109: [U32, U32],
    110: [U32],
    111: [U8, 0x60C, U8, U32],       # up to 6 of {u8, u32}
    112: [U32, U16, U8],
    113: [U16],
    114: [U8, U8],
    115: [U32, U32, U16, U8],
    117: [U16, U32, U32],
    118: [],
    119: [],
    120: [],
    121: [U8],
    122: [U32, U32],
    123: [U32, U16, U8],
    124: [U32],
    125: [U8, U32],
    126: [U16, U32],
    127: [],
    128: [],
    129: [U8],
    130: [U8, U8],
    131: [U16],
    132: [U16, U16, 0x41B, 0x6, U8, U8, U8],  # count <= 4 of 2-byte unlocks
    133: [U8, U8, U8],
}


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
        if msg_id not in SEND:
            return "error no item request %d" % msg_id
        values = decode_fields(read, SEND[msg_id])
    except (EOFError, ProtocolError) as e:
        return "error %s" % e
    if pos[0] != len(data):
        return "error %d bytes left" % (len(data) - pos[0])
    return " ".join([str(msg_id)] + [str(v) for v in flatten(SEND[msg_id], values)])


def main(argv):
    if len(argv) == 1 and argv[0] == "decode":
        for line in sys.stdin:
            if line.strip():
                print(decode(line.strip()))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
