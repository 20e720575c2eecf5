#!/usr/bin/env python3
"""An independent model of the server-stored preference blobs: a writer of
every account version (1 to 8) and character version (2 to 5), a reader with
the upgrade chains, and a checker of the blobs the client writes. Written from
the format's description with struct and plain bit arithmetic; it shares no
code with the client.

    prblob_oracle.py cases SEED COUNT   blobs and what loading each must give
    prblob_oracle.py decode LOC HEX...  what the client's blobs hold
    prblob_oracle.py seeds FOLDER       fuzz seeds (writers' output)

A case line: NAME LOC HEX TOKEN...; LOC is "acct" or "char". Tokens say what
the store holds for the location after a reset to its defaults and a load of
the blob, for every preference the blob changes (later tokens win):
F<id>=0|1, V<id>=<stored value>, S<id>=<utf-16 units in hex, "-" when empty>,
W<id>=<flags>,<left>,<top>,<right>,<bottom>, K<index>=<binding>.
A decode line holds the same tokens for one blob, or "ERROR <why>" when the
blob breaks a rule of the writer, or when a reader that ignores bit 0x80 of
the window entries (below) reads anything but the default bit otherwise.

Beyond the description, a window entry's bit 0x80 says "placed by default"
(record bit 0x2); a reader that ignores it reads the rest unchanged.
"""

import os
import random
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import genkeybindings  # noqa: E402  (the documented default bindings)

ACCT, CHAR, LOCAL = 0, 1, 2
CURRENT = {ACCT: 8, CHAR: 5}
LOC_NAME = {ACCT: "acct", CHAR: "char"}
KEYS = 117
DEFAULT_BINDINGS = genkeybindings.bindings()

# Flags: id -> (key, location).
FLAGS = {}
for text, loc in [
    ("19:49 20:40 44:1 45:15 46:2 54:34 55:39 56:33 65:29 67:61 68:62 71:80 72:81 73:82 74:83 75:84 76:85 "
     "77:86 78:87 80:89 81:90 82:91 83:92 84:93", LOCAL),
    ("11:36 12:58 13:10 14:11 15:12 16:13 48:6 49:7", CHAR),
    ("0:72 1:73 2:17 3:16 4:31 5:35 6:18 7:19 8:20 9:21 10:22 17:48 18:76 21:9 22:5 23:3 24:47 25:38 26:37 "
     "27:63 28:64 29:65 30:66 31:67 32:68 33:69 34:70 35:71 36:30 37:79 38:53 39:54 40:55 41:56 42:57 43:52 "
     "47:4 50:77 51:43 52:42 53:50 57:60 58:75 59:14 60:78 61:25 62:26 63:27 64:28 66:8 69:41 70:74 79:88 "
     "85:94 86:95 87:96 88:97 89:98 90:99 91:100 92:101", ACCT)]:
    for item in text.split():
        i, k = item.split(":")
        FLAGS[int(i)] = (int(k), loc)
assert sorted(FLAGS) == list(range(93))
FLAG_BY_KEY = {k: (i, loc) for i, (k, loc) in FLAGS.items()}

# Values of the server locations: id -> (key, location, max or None); the
# other values are local (their keys only matter as keys to ignore).
VALUES = {0: (27, ACCT, None), 3: (29, ACCT, None), 4: (30, ACCT, None), 5: (31, ACCT, None), 6: (32, ACCT, None),
          16: (24, ACCT, None), 17: (25, ACCT, None), 18: (26, ACCT, None), 29: (33, ACCT, None),
          40: (40, ACCT, 2)}
LOCAL_VALUE_KEYS = {16, 14, 21, 15, 12, 0, 20, 13, 1, 2, 3, 17, 23, 22, 4, 28, 9, 18, 10, 11, 19, 5, 6, 7, 8, 34,
                    35, 36, 37, 38, 39}
VALUE_BY_KEY = {k: (i, loc, mx) for i, (k, loc, mx) in VALUES.items()}
for k in LOCAL_VALUE_KEYS:
    VALUE_BY_KEY[k] = (None, LOCAL, None)
assert len(VALUE_BY_KEY) == 41

# The user interface's mapping tables as the tests install them:
# id -> [(client, stored)].
MAPPINGS = {0: [(0, 3), (1, 1), (2, 7)], 16: [(5, 0), (6, 1)], 17: [(0, 0), (1, 9)],
            18: [(2, 2), (3, 30), (4, 300)]}

WINDOW_KEYS = [49, 50, 55, 44, 3, 58, 103, 0, 77, 78, 7, 82, 5, 48, 56, 76, 54, 53, 57, 59, 10, 6, 60, 4, 45, 61,
               29, 62, 11, 13, 12, 8, 63, 9, 1, 14, 15, 28, 18, 19, 20, 90, 21, 22, 23, 47, 24, 25, 80, 26, 27,
               68, 69, 70, 31, 17, 39, 81, 32, 33, 93, 89, 34, 42, 35, 46, 36, 91, 51, 65, 66, 85, 30, 16, 84, 86,
               87, 88, 79, 37, 64, 38, 92, 52, 83, 71, 72, 73, 74, 75, 40, 67, 43, 94, 95, 96, 97, 98, 99, 100,
               101, 102]
assert len(WINDOW_KEYS) == 102 and len(set(WINDOW_KEYS)) == 102


def window_location(i):
    return CHAR if i == 93 else LOCAL if i == 70 else ACCT


WINDOW_BY_KEY = {k: (i, window_location(i)) for i, k in enumerate(WINDOW_KEYS)}


def default_window(i):
    return (0x3 if i <= 50 else 0x2, 0, 0, 0, 0)


STRINGS = {ACCT: [1], CHAR: []}  # string ids of each server location, in id order

# Windows an account version's reader puts back to their defaults.
MOVED = {4: [18, 56], 5: [7], 6: [73], 7: [55]}


def u8(v):
    return struct.pack("<B", v & 0xFF)


def u16(v):
    return struct.pack("<H", v & 0xFFFF)


def mask_bytes(keys, n=None):
    """A mask with the keys' bits; n bytes (by default whole words)."""
    if n is None:
        n = 4 * (max(keys) // 32 + 1) if keys else 0
    m = bytearray(n)
    for k in keys:
        m[k // 8] |= 1 << (k % 8)
    return bytes(m)


def mask_keys(m):
    return [i for i in range(len(m) * 8) if m[i // 8] >> (i % 8) & 1]


class Bits:
    def __init__(self):
        self.value = 0
        self.count = 0

    def put(self, bits, v):
        assert 0 <= v < (1 << bits)
        self.value |= v << self.count
        self.count += bits

    def bytes(self):
        return self.value.to_bytes((self.count + 7) // 8, "little")


class Fault(Exception):
    pass


class Cursor:
    def __init__(self, data, pos=0):
        self.data = data
        self.pos = pos

    def left(self):
        return len(self.data) - self.pos

    def take(self, n):
        if n > self.left():
            raise Fault()
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def i8(self):
        return struct.unpack("<b", self.take(1))[0]

    def i16(self):
        return struct.unpack("<h", self.take(2))[0]


# Window entries.

def round_half_away(x):
    return int(x + 0.5) if x >= 0 else -int(-x + 0.5)


def pair_values(near, far, near_anchor, far_anchor):
    if near_anchor:
        p, q = near, far - near
    elif far_anchor:
        p, q = far, near - far
    else:
        p, q = near, far + near
    p &= 0xFFFF
    q &= 0xFFFF
    if q >= 0x8000:
        q = 0
    ps = p - 0x10000 if p >= 0x8000 else p
    short = q < 255 and abs(ps) < 127
    return ps, q, short


def entry_bytes(b, p1, q1, p2, q2):
    out = u8(b)
    out += struct.pack("<bB", p1, q1) if b & 0x20 else struct.pack("<hH", p1, q1)
    out += struct.pack("<bB", p2, q2) if b & 0x40 else struct.pack("<hH", p2, q2)
    return out


def read_entry(c):
    b = c.u8()
    p1, q1 = (c.i8(), c.u8()) if b & 0x20 else (c.i16(), c.u16())
    p2, q2 = (c.i8(), c.u8()) if b & 0x40 else (c.i16(), c.u16())
    return b, p1, q1, p2, q2


def entry_record(b, p1, q1, p2, q2):
    """The record an entry gives: (flags, left, top, right, bottom)."""
    flags = (b & 1) | (0x4 if b & 2 else 0) | (0x8 if b & 4 else 0) | (0x10 if b & 8 else 0) | \
        (0x20 if b & 0x10 else 0) | (0x2 if b & 0x80 else 0)
    if b & 2:
        left, right = p1, p1 + q1
    elif b & 8:
        right, left = p1, p1 + q1
    else:
        left, right = p1, q1 - p1
    if b & 4:
        top, bottom = p2, p2 + q2
    elif b & 0x10:
        bottom, top = p2, p2 + q2
    else:
        top, bottom = p2, q2 - p2
    return (flags, left, top, right, bottom)


def random_entry(rng):
    b = rng.choice([0, 1, 2, 3, 4, 8, 0x10, 0x13, 0x0D, 0x81, 0x80, 0x9F, 0x1F, 0x06]) & 0x9F
    h = rng.random() < 0.5
    v = rng.random() < 0.5
    if h:
        b |= 0x20
        p1, q1 = rng.randint(-128, 127), rng.randint(0, 255)
    else:
        p1, q1 = rng.randint(-32768, 32767), rng.randint(0, 65535)
    if v:
        b |= 0x40
        p2, q2 = rng.randint(-128, 127), rng.randint(0, 255)
    else:
        p2, q2 = rng.randint(-32768, 32767), rng.randint(0, 65535)
    return b, p1, q1, p2, q2


# The store model: overrides of one location, in order.

class Store:
    def __init__(self, loc):
        self.loc = loc
        self.tokens = {}
        self.keys = list(DEFAULT_BINDINGS)

    def flag(self, key, bit):
        if key in FLAG_BY_KEY and FLAG_BY_KEY[key][1] == self.loc:
            self.tokens["F%d" % FLAG_BY_KEY[key][0]] = "1" if bit else "0"

    def value(self, key, stored):
        if key not in VALUE_BY_KEY:
            return
        i, loc, mx = VALUE_BY_KEY[key]
        if loc != self.loc:
            return
        if i in MAPPINGS:
            pairs = MAPPINGS[i]
            client = next((c for c, s in pairs if s == stored), pairs[0][0])
            stored = next(s for c, s in pairs if c == client)
        elif mx is not None and stored > mx:
            stored = 0
        self.tokens["V%d" % i] = str(stored)

    def string(self, i, units):
        units = list(units[:255])
        if 0 in units:
            units = units[:units.index(0)]
        self.tokens["S%d" % i] = "".join("%04x" % u for u in units) or "-"

    def window(self, key, record):
        if key in WINDOW_BY_KEY and WINDOW_BY_KEY[key][1] == self.loc:
            self.tokens["W%d" % WINDOW_BY_KEY[key][0]] = "%d,%d,%d,%d,%d" % record

    def reset_window(self, i):
        self.tokens["W%d" % i] = "%d,%d,%d,%d,%d" % default_window(i)

    def set_keys(self, keys):
        if self.loc != ACCT:
            return
        self.keys = list(keys)
        for i in range(KEYS):
            self.tokens.pop("K%d" % i, None)
            if keys[i] != DEFAULT_BINDINGS[i]:
                self.tokens["K%d" % i] = str(keys[i])

    def line(self):
        return " ".join("%s=%s" % kv for kv in self.tokens.items())


# The reader, from the description: upgrades, then sections.

def up_account_1(c, out):
    out += u16(2)
    while c.left():
        letter = c.u8()
        out += u8(letter)
        if letter == ord("f"):
            old = c.u16()
            out += u16(0x78) + u16((old & 0x38) | (~old & 0x40))
        elif letter == ord("k"):
            n = c.u8()
            out += u8(n) + c.take(2 * n)
        else:
            raise Fault()


def up_account_2(c, out):
    out += u16(3)
    while c.left():
        letter = c.u8()
        out += u8(letter)
        if letter == ord("f"):
            out += u8(2) + c.take(4)
        elif letter == ord("k"):
            n = c.u8()
            out += u8(n) + c.take(2 * n)
        else:
            raise Fault()


def up_account_3(c, out):
    out += u16(4)
    while c.left():
        letter = c.u8()
        if letter == ord("f"):
            n = c.u8()
            payload = u8(n) + c.take(2 * n)
        elif letter == ord("k"):
            n = c.u8()
            payload = u8(n) + c.take(2 * n)
        elif letter == ord("s"):
            n = c.u8()
            payload = u8(n) + c.take(2 * n)
        elif letter == ord("w"):
            n = c.u8()
            m = c.take(n)
            payload = bytearray(u8(n) + m)
            for key in mask_keys(m):
                start = c.pos
                b, p1, q1, p2, q2 = read_entry(c)
                raw = bytearray(c.data[start:c.pos])
                if 44 <= key <= 72:
                    raw[0] &= 0xFE
                payload += raw
            payload = bytes(payload)
        else:
            raise Fault()
        if len(payload) > 0xFFFF:
            raise Fault()
        out += u8(letter) + u16(len(payload)) + payload


def up_version_only(c, out):
    version = struct.unpack("<H", c.data[:2])[0]
    out += u16(version + 1) + c.take(c.left())


def up_char_2(c, out):
    bits = c.u8()
    out += u16(3) + b"f" + u16((0x8 if bits & 1 else 0) | (0x10 if bits & 2 else 0) | (0x20 if bits & 4 else 0))
    pairs = c.left() // 2
    if pairs:
        out += b"k" + u8(pairs % 256) + c.take(2 * pairs)


def up_char_3(c, out):
    out += u16(4)
    while c.left():
        letter = c.u8()
        out += u8(letter)
        if letter == ord("f"):
            w = c.u16()
            out += u16(w) + u16(w)
        elif letter == ord("k"):
            n = c.u8()
            out += u8(n) + c.take(2 * n)
        else:
            raise Fault()


def up_char_4(c, out):
    out += u16(5)
    while c.left():
        letter = c.u8()
        if letter == ord("f"):
            out += b"f" + u16(5) + u8(2) + c.take(4)
        elif letter == ord("k"):
            c.take(2 * c.u8())
        elif letter == ord("w"):
            for _ in range(c.u8()):
                c.u8()
                b = c.u8()
                c.take((2 if b & 0x20 else 4) + (2 if b & 0x40 else 4))
        else:
            raise Fault()


UPGRADES = {ACCT: {1: up_account_1, 2: up_account_2, 3: up_account_3, 4: up_version_only, 5: up_version_only,
                   6: up_version_only, 7: up_version_only},
            CHAR: {2: up_char_2, 3: up_char_3, 4: up_char_4}}


def upgrade(loc, blob):
    """The blob in the current version, or None when it cannot get there."""
    version = struct.unpack("<H", blob[:2])[0]
    while version < CURRENT[loc]:
        step = UPGRADES[loc].get(version)
        if step is None:
            return None
        out = bytearray()
        try:
            step(Cursor(blob, 2), out)
        except Fault:
            return None
        blob = bytes(out)
        version += 1
    return blob


def read_blob(loc, blob, default_bit=True):
    """The store after a load; without default_bit, as a reader that knows
    only the described entry bits (it ignores bit 0x80)."""
    store = Store(loc)
    if len(blob) < 2:
        return store
    version = struct.unpack("<H", blob[:2])[0]
    if version > CURRENT[loc]:
        return store
    blob = upgrade(loc, blob)
    if blob is None:
        return store
    c = Cursor(blob, 2)
    try:
        while c.left():
            letter = c.u8()
            length = c.u16()
            if length > c.left():
                break
            if letter == ord("f"):
                n = c.u8()
                present = c.take(n)
                setm = c.take(n)
                for key in mask_keys(present):
                    store.flag(key, setm[key // 8] >> (key % 8) & 1)
            elif letter in (ord("K"), ord("k")):
                wide = letter == ord("K")
                count = c.u16() if wide else c.u8()
                keys = list(store.keys)
                complete = True
                for _ in range(count):
                    try:
                        index = c.u16() if wide else c.u8()
                        binding = c.u16() if wide else c.u8()
                    except Fault:
                        complete = False
                        break
                    if index >= KEYS:
                        complete = False
                        break
                    # A binding that names no action (128..297) unbinds the key.
                    keys[index] = binding if binding == index or 128 <= binding <= 297 else index
                store.set_keys(keys)
                if not complete:
                    break
            elif letter == ord("s"):
                for i in STRINGS[loc]:
                    n = c.u8()
                    raw = c.take(2 * n)
                    if n:
                        store.string(i, struct.unpack("<%dH" % n, raw))
            elif letter == ord("v"):
                n = c.u8()
                m = c.take(n)
                rest = c.data[c.pos:]
                acc = int.from_bytes(rest, "little")
                total = 8 * len(rest)
                used = 0
                stopped = False
                for key in mask_keys(m):
                    if used + 2 > total:
                        stopped = True
                        break
                    code = acc >> used & 3
                    width = (4, 8, 16, 32)[code]
                    if used + 2 + width > total:
                        stopped = True
                        break
                    value = acc >> (used + 2) & ((1 << width) - 1)
                    used += 2 + width
                    store.value(key, value)
                if stopped:
                    break
                c.take((used + 7) // 8)
            elif letter == ord("w"):
                n = c.u8()
                m = c.take(n)
                for key in mask_keys(m):
                    b, p1, q1, p2, q2 = read_entry(c)
                    store.window(key, entry_record(b if default_bit else b & 0x7F, p1, q1, p2, q2))
            else:
                c.take(length)
    except Fault:
        pass
    if loc == ACCT:
        for i in MOVED.get(version, []):
            store.reset_window(i)
    return store


# The writer: content of one location, written in any version.

class Content:
    """What a blob says, as the writer chose it at random."""

    def __init__(self, rng, loc, version):
        self.loc = loc
        self.version = version
        keys_of = lambda table: [k for k, v in table.items() if v[1] == loc]  # noqa: E731
        # Flags: some of the location's, some of others' (ignored), keys that
        # no flag has (ignored).
        flag_keys = keys_of(FLAG_BY_KEY)
        other = [k for k in FLAG_BY_KEY if k not in flag_keys]
        self.flags = {k: rng.randint(0, 1) for k in rng.sample(flag_keys, rng.randint(0, len(flag_keys)))}
        for k in rng.sample(other, 3) + [rng.randint(102, 150)]:
            self.flags[k] = rng.randint(0, 1)
        # Bindings: mostly actions (some above 255), the key itself, or
        # anything a 16-bit field holds.
        self.pairs = []
        for _ in range(rng.randint(0, 12)):
            index = rng.randint(0, KEYS - 1)
            self.pairs.append((index, rng.choice([rng.randint(128, 297), rng.randint(256, 297), index,
                                                  rng.randint(0, 0xFFFF)])))
        self.strings = {}
        for i in STRINGS[loc]:
            n = rng.choice([0, 1, 2, 5, 40, 255])
            units = [rng.choice([0x41, 0x7A, 0x4E2D, 0xD83D, 0xDE00, 0x20, 0x2C]) for _ in range(max(n - 1, 0))]
            if n and rng.random() < 0.8:
                units.append(0)
            elif n:
                units.append(0x51)  # no terminator: the reader ends the text itself
            self.strings[i] = units
        value_keys = keys_of(VALUE_BY_KEY)
        self.values = []
        chosen = sorted(set(rng.sample(value_keys, rng.randint(0, len(value_keys))) + [rng.choice(
            sorted(LOCAL_VALUE_KEYS)), 41 + rng.randint(0, 20)]))
        for k in chosen:
            code = rng.randint(0, 3)
            width = (4, 8, 16, 32)[code]
            if k in VALUE_BY_KEY and VALUE_BY_KEY[k][0] in MAPPINGS and rng.random() < 0.7:
                v = rng.choice(MAPPINGS[VALUE_BY_KEY[k][0]])[1]
                while v >= (1 << width):
                    code += 1
                    width = (4, 8, 16, 32)[code]
            else:
                v = rng.randint(0, (1 << width) - 1)
            self.values.append((k, code, v))
        window_keys = keys_of(WINDOW_BY_KEY)
        self.windows = {k: random_entry(rng) for k in rng.sample(window_keys, rng.randint(0, len(window_keys)))}
        self.windows[rng.choice([k for k in WINDOW_BY_KEY if k not in window_keys])] = random_entry(rng)
        self.unknown = [(rng.choice(b"xQz"), bytes(rng.randint(0, 255) for _ in range(rng.randint(0, 9))))
                        for _ in range(rng.randint(0, 2))]

    # The store after a load, as the writer means it.
    def expected(self):
        store = Store(self.loc)
        v = self.version
        if self.loc == ACCT:
            if v == 1:
                flags = {k: b for k, b in self.flags.items() if k in (3, 4, 5, 6)}
                for k in (3, 4, 5):
                    store.flag(k, flags.get(k, 0))
                store.flag(6, 1 - flags.get(6, 0))
            else:
                flags = self.flags if v >= 3 else {k: b for k, b in self.flags.items() if k < 16}
                for k, b in flags.items():
                    store.flag(k, b)
            keys = list(store.keys)
            for index, binding in self.pairs:
                b = binding if v >= 4 else binding & 0xFF
                keys[index] = b if b == index or 128 <= b <= 297 else index
            store.set_keys(keys)
            if v >= 3:
                for i, units in self.strings.items():
                    if units:
                        store.string(i, units)
                for k in sorted(self.windows):
                    b, p1, q1, p2, q2 = self.windows[k]
                    if v == 3 and 44 <= k <= 72:
                        b &= 0xFE
                    store.window(k, entry_record(b, p1, q1, p2, q2))
            if v >= 4:
                for k, code, value in self.values:
                    store.value(k, value)
                for i in MOVED.get(v, []):
                    store.reset_window(i)
        else:
            if v == 2:
                pass  # keys 3 to 5 name no character flag; bindings are not kept
            elif v in (3, 4):
                flags = {k: b for k, b in self.flags.items() if k < 16}
                for k, b in flags.items():
                    if v == 4 or b:
                        store.flag(k, 1 if v == 3 else b)
            else:
                for k, b in self.flags.items():
                    store.flag(k, b)
                for k, code, value in self.values:
                    store.value(k, value)
                for k in sorted(self.windows):
                    store.window(k, entry_record(*self.windows[k]))
        return store

    def blob(self, rng):
        v = self.version
        out = u16(v)
        if self.loc == ACCT and v == 1:
            bits = sum(1 << k for k, b in self.flags.items() if k in (3, 4, 5, 6) and b)
            out += b"f" + u16(bits)
            if self.pairs:
                out += b"k" + u8(len(self.pairs)) + b"".join(u8(i) + u8(b) for i, b in self.pairs)
            return out
        if self.loc == ACCT and v == 2:
            flags = {k: b for k, b in self.flags.items() if k < 16}
            out += b"f" + u16(sum(1 << k for k in flags)) + u16(sum(1 << k for k, b in flags.items() if b))
            if self.pairs:
                out += b"k" + u8(len(self.pairs)) + b"".join(u8(i) + u8(b) for i, b in self.pairs)
            return out
        if self.loc == CHAR and v == 2:
            return out + u8(rng.randint(0, 7)) + b"".join(u8(i) + u8(b) for i, b in self.pairs)
        if self.loc == CHAR and v in (3, 4):
            flags = {k: b for k, b in self.flags.items() if k < 16}
            if v == 3:
                out += b"f" + u16(sum(1 << k for k, b in flags.items() if b))
            else:
                out += b"f" + u16(sum(1 << k for k in flags)) + u16(sum(1 << k for k, b in flags.items() if b))
            if self.pairs:
                out += b"k" + u8(len(self.pairs)) + b"".join(u8(i) + u8(b) for i, b in self.pairs)
            if v == 4 and self.windows:
                entries = list(self.windows.items())[:3]
                out += b"w" + u8(len(entries)) + b"".join(u8(k) + entry_bytes(*e) for k, e in entries)
            return out
        sections = []
        keys = sorted(self.flags)
        n = 4 * (max(keys) // 32 + 1) + (4 if rng.random() < 0.2 else 0)
        sections.append((b"f", u8(n) + mask_bytes(keys, n) + mask_bytes([k for k in keys if self.flags[k]], n)))
        if self.loc == ACCT and self.pairs:
            if v == 3:
                sections.append((b"k", u8(len(self.pairs)) + b"".join(u8(i) + u8(b) for i, b in self.pairs)))
            else:
                sections.append((b"K", u16(len(self.pairs)) + b"".join(u16(i) + u16(b) for i, b in self.pairs)))
        if STRINGS[self.loc]:
            payload = b""
            for i in STRINGS[self.loc]:
                units = self.strings[i]
                payload += u8(len(units)) + b"".join(u16(u) for u in units)
            sections.append((b"s", payload))
        elif v >= 5:
            sections.append((b"s", b""))
        if v >= 4:
            vk = [k for k, code, value in self.values]
            bits = Bits()
            for k, code, value in self.values:
                bits.put(2, code)
                bits.put((4, 8, 16, 32)[code], value)
            sections.append((b"v", u8(len(mask_bytes(vk))) + mask_bytes(vk) + bits.bytes()))
        wk = sorted(self.windows)
        sections.append((b"w", u8(len(mask_bytes(wk))) + mask_bytes(wk) +
                         b"".join(entry_bytes(*self.windows[k]) for k in wk)))
        if v >= 4:
            for letter, payload in self.unknown:
                sections.insert(rng.randint(0, len(sections)), (bytes([letter]), payload))
        for letter, payload in sections:
            out += letter + (u16(len(payload)) if v >= 4 else b"") + payload
        return out


def damaged(rng, blob):
    """Broken forms of a blob: cut short, a length past the end, a flipped byte."""
    out = []
    cuts = range(len(blob)) if len(blob) <= 40 else sorted(rng.sample(range(len(blob)), 24))
    for cut in cuts:
        out.append(("cut%d" % cut, blob[:cut]))
    if len(blob) > 5:
        grown = bytearray(blob)
        grown[3:5] = u16(0xFFF0)
        out.append(("long", bytes(grown)))
        for n in range(3):
            flipped = bytearray(blob)
            at = rng.randint(2, len(blob) - 1)
            flipped[at] ^= 1 << rng.randint(0, 7)
            out.append(("flip%d_%d" % (n, at), bytes(flipped)))
    bad_key = bytearray(u16(CURRENT[ACCT]) + b"K" + u16(10) + u16(2) + u16(5) + u16(77) + u16(200) + u16(1) +
                        b"f" + u16(9) + u8(4) + mask_bytes([3], 4) + mask_bytes([3], 4))
    out.append(("keyindex", bytes(bad_key)))
    return out


def cases(seed, count):
    rng = random.Random(seed)
    lines = []
    versions = [(ACCT, v) for v in range(1, 9)] + [(CHAR, v) for v in range(2, 6)]
    for loc, version in versions:
        for n in range(count):
            content = Content(rng, loc, version)
            blob = content.blob(rng)
            expected = content.expected()
            reader = read_blob(loc, blob)
            if expected.tokens != reader.tokens:
                raise SystemExit("oracle disagrees with itself on %s v%d: %r / %r" %
                                 (LOC_NAME[loc], version, expected.tokens, reader.tokens))
            name = "%s%d_%d" % (LOC_NAME[loc], version, n)
            lines.append("%s %s %s %s" % (name, LOC_NAME[loc], blob.hex() or "-", expected.line()))
            if n == 0:
                for kind, broken in damaged(rng, blob):
                    lines.append("%s_%s %s %s %s" % (name, kind, LOC_NAME[loc], broken.hex() or "-",
                                                     read_blob(loc, broken).line()))
    # Blobs that are ignored whole.
    for loc, blob in [(CHAR, u16(6) + b"f" + u16(9) + u8(4) + bytes(8)), (ACCT, u16(0) + b"f"),
                      (CHAR, u16(1) + b"\x07"), (ACCT, u16(9)), (ACCT, b"\x08"), (ACCT, u16(2) + b"s")]:
        assert not read_blob(loc, blob).tokens
        lines.append("ignored_%s_%s %s %s" % (LOC_NAME[loc], blob.hex(), LOC_NAME[loc], blob.hex() or "-"))
    return lines


# The checker of the client's blobs.

def check_written(loc, blob):
    """The rules of the writer; raises Fault with the reason."""
    c = Cursor(blob)
    if c.u16() != CURRENT[loc]:
        raise Fault("version")
    order = []
    while c.left():
        letter = chr(c.u8())
        length = c.u16()
        start = c.pos
        order.append(letter)
        if letter == "f":
            n = c.u8()
            present = mask_keys(c.take(n))
            c.take(n)
            mine = sorted(k for k, (i, l) in FLAG_BY_KEY.items() if l == loc)
            if present != mine or n != 4 * (max(mine) // 32 + 1):
                raise Fault("flag mask")
        elif letter == "K":
            count = c.u16()
            last = -1
            for _ in range(count):
                index, binding = c.u16(), c.u16()
                if index <= last or index >= KEYS or binding == DEFAULT_BINDINGS[index]:
                    raise Fault("binding pair %d" % index)
                last = index
        elif letter == "s":
            for _ in STRINGS[loc]:
                n = c.u8()
                units = struct.unpack("<%dH" % n, c.take(2 * n))
                if not n or units[-1] != 0 or 0 in units[:-1]:
                    raise Fault("string count")
        elif letter == "v":
            n = c.u8()
            keys = mask_keys(c.take(n))
            mine = sorted(k for k, (i, l, mx) in VALUE_BY_KEY.items() if l == loc)
            if keys != mine or n != (4 * (max(mine) // 32 + 1) if mine else 0):
                raise Fault("value mask")
            rest = c.data[c.pos:]
            acc = int.from_bytes(rest, "little")
            used = 0
            for _ in keys:
                code = acc >> used & 3
                value = acc >> (used + 2) & ((1 << (4, 8, 16, 32)[code]) - 1)
                significant = max(value.bit_length(), 1)
                want = 0 if significant < 4 else 1 if significant < 8 else 2 if significant < 16 else 3
                if code != want:
                    raise Fault("width code %d for %d" % (code, value))
                used += 2 + (4, 8, 16, 32)[code]
            c.take((used + 7) // 8)
        elif letter == "w":
            n = c.u8()
            keys = mask_keys(c.take(n))
            if keys and n != 4 * (max(keys) // 32 + 1) or not keys and n:
                raise Fault("window mask")
            for key in keys:
                if WINDOW_BY_KEY.get(key, (0, -1))[1] != loc:
                    raise Fault("window %d" % key)
                b, p1, q1, p2, q2 = read_entry(c)
                for near, far, short_bit in ((b & 2, b & 8, 0x20), (b & 4, b & 0x10, 0x40)):
                    p, q = (p1, q1) if short_bit == 0x20 else (p2, q2)
                    short = q < 255 and abs(p) < 127
                    if short != bool(b & short_bit) or q >= 0x8000:
                        raise Fault("pair of window %d" % key)
        else:
            raise Fault("section %s" % letter)
        if c.pos - start != length:
            raise Fault("length of %s" % letter)
    want = ["f", "K", "s", "v", "w"] if loc == ACCT else ["f", "s", "v", "w"]
    if order != want:
        raise Fault("order %s" % "".join(order))


def decode(loc, blob):
    try:
        check_written(loc, blob)
    except Fault as fault:
        return "ERROR %s" % (fault.args[0] if fault.args else "cut short")
    store = read_blob(loc, blob)
    # A reader that ignores the default bit reads everything else alike.
    plain = read_blob(loc, blob, default_bit=False)
    for token, value in store.tokens.items():
        if token.startswith("W"):
            flags, rest = value.split(",", 1)
            value = "%d,%s" % (int(flags) & ~0x2, rest)
        if plain.tokens.get(token) != value:
            return "ERROR plain reader differs on %s" % token
    if set(plain.tokens) != set(store.tokens):
        return "ERROR plain reader differs"
    # Every flag and value of the location is written; report them all.
    line = store.line()
    return line or "-"


def seeds(folder):
    rng = random.Random(7)
    for name, loc_byte in (("pr_data_fuzz", None),):
        path = os.path.join(folder, name)
        os.makedirs(path, exist_ok=True)
        for loc, version in [(ACCT, v) for v in range(1, 9)] + [(CHAR, v) for v in range(2, 6)]:
            for n in range(2):
                blob = Content(rng, loc, version).blob(rng)
                with open(os.path.join(path, "%s%d_%d" % (LOC_NAME[loc], version, n)), "wb") as f:
                    f.write(bytes([loc]) + blob)


def main(argv):
    if len(argv) >= 4 and argv[1] == "cases":
        print("\n".join(cases(int(argv[2]), int(argv[3]))))
        return 0
    if len(argv) >= 3 and argv[1] == "decode":
        loc = {"acct": ACCT, "char": CHAR}[argv[2]]
        for text in argv[3:]:
            print(decode(loc, bytes.fromhex(text)))
        return 0
    if len(argv) == 3 and argv[1] == "seeds":
        seeds(argv[2])
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
