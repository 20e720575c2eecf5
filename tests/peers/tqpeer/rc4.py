"""The session cipher: RC4 keyed with the mixed session key."""

MIX_WORDS = (0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A, 0x510E527F)
MASK32 = 0xFFFFFFFF


def _rotl32(value, bits):
    return ((value << bits) | (value >> (32 - bits))) & MASK32


def mix_key(key):
    """The 20 bytes that key RC4 for a session key of at most 20 bytes."""
    if len(key) > 20:
        raise ValueError("session keys are at most 20 bytes")
    buf = bytes(key) + bytes(20 - len(key))
    w = [int.from_bytes(buf[4 * i:4 * i + 4], "little") for i in range(5)]
    for r in range(4):
        for i in range(5):
            w[i] = (w[i] + MIX_WORDS[(i + r) % 5]) & MASK32
            w[i] = _rotl32(w[i], 5 + 3 * i)
            w[i] ^= w[(i + 1) % 5]
            w[i] ^= w[(i + 2) % 5] & 0x00FF00FF
    return b"".join(x.to_bytes(4, "little") for x in w)


class Rc4:
    """The standard RC4 stream."""

    def __init__(self, key):
        if not key:
            raise ValueError("empty key")
        s = list(range(256))
        j = 0
        for i in range(256):
            j = (j + s[i] + key[i % len(key)]) & 0xFF
            s[i], s[j] = s[j], s[i]
        self._s = s
        self._i = 0
        self._j = 0

    def process(self, data):
        s = self._s
        i, j = self._i, self._j
        out = bytearray(len(data))
        for n, byte in enumerate(data):
            i = (i + 1) & 0xFF
            si = s[i]
            j = (j + si) & 0xFF
            sj = s[j]
            s[i], s[j] = sj, si
            out[n] = byte ^ s[(si + sj) & 0xFF]
        self._i, self._j = i, j
        return bytes(out)


def session_cipher(session_key):
    return Rc4(mix_key(session_key))
