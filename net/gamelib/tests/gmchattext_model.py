"""A model of the chat text sanitizer, written from the rules rather than
from the client's code, and its random cases.

    gmchattext_model.py <gencjk.py> <seed> <count>

Prints one case a line: territory, unrestricted flag, destination size, the
source, the expected copy (both as hex UTF-16 units joined by '.', empty for
the empty text), the expected failure bits. The ideograph sets come from
the character-set generator, itself built on Python's codecs."""
import importlib.util
import random
import sys

RANGES = [(0x0000, 0x001F), (0x0020, 0x007E), (0x00A1, 0x017F), (0x0391, 0x045F), (0x2010, 0x20B5),
          (0x2100, 0x266A), (0x3000, 0x301F), (0x3041, 0x3094), (0x30A1, 0x30FE), (0x3105, 0x3129),
          (0x3131, 0x318E), (0x4E00, 0x9FA5), (0xAC00, 0xD7A3), (0xF900, 0xFA6A), (0xFF01, 0xFF64),
          (0xFF65, 0xFF9F), (0xFFE0, 0xFFE6)]
ALLOWED = {
    0: ({1, 2, 3, 4}, 0),
    1: ({1, 2, 4, 5, 6, 10, 11, 12, 13, 14, 16}, 0x03),
    2: ({1, 2, 3, 4}, 0),
    3: ({1, 2, 4, 5, 6, 9, 11, 13, 14, 16}, 0x10),
    4: (set(range(1, 9)) | {11, 13, 14, 15, 16}, 0x0C),
    5: ({1, 2, 4, 6, 11, 13, 14, 16}, 0xC0),
    6: ({1, 2, 4, 6, 11, 13, 14, 16}, 0xC0),
    7: (set(range(17)), 0xFF),
}


def script(cp):
    for index, (lo, hi) in enumerate(RANGES):
        if lo <= cp <= hi:
            return index
    return -1


def sanitize(units, size, territory, unrestricted, cjk):
    scripts, flags = ALLOWED[territory if 0 <= territory <= 7 else 0]
    if unrestricted:
        scripts, flags = set(range(17)), 0xFF
    out, failure = [], 0
    for cp in units[:size]:
        r = script(cp)
        if r <= 0:
            out.append(ord("#"))
            failure |= 2
        elif (r == 11 and not cjk[cp - 0x4E00] & flags) or (r != 11 and r not in scripts):
            out.append(ord("#"))
            failure |= 8
        else:
            out.append(cp)
    if len(units) >= size:
        out = out[:size - 1]
        failure |= 1
    return out, failure


def main():
    spec = importlib.util.spec_from_file_location("gencjk", sys.argv[1])
    gencjk = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(gencjk)
    cjk = gencjk.build()
    rng = random.Random(int(sys.argv[2]))
    pools = [(0x20, 0x7E), (0x00, 0x1F), (0x80, 0x17F), (0x391, 0x45F), (0x2000, 0x2700), (0x3000, 0x3130),
             (0x3131, 0x318E), (0x4E00, 0x9FA5), (0xAC00, 0xD7A3), (0xD800, 0xDFFF), (0xF900, 0xFA6A),
             (0xFF00, 0xFFFF)]
    for _ in range(int(sys.argv[3])):
        n = rng.randrange(0, 40)
        units = []
        while len(units) < n:
            lo, hi = rng.choice(pools)
            cp = rng.randint(lo, hi)
            if cp:
                units += [cp] * rng.choice([1, 1, 1, 3])
        units = units[:n]
        size = rng.randrange(1, 48)
        territory = rng.choice([-2, 0, 1, 2, 3, 4, 5, 6, 7, 8])
        unrestricted = rng.random() < 0.1
        out, failure = sanitize(units, size, territory, unrestricted, cjk)
        print(territory, int(unrestricted), size, ".".join("%x" % u for u in units) or "-",
              ".".join("%x" % u for u in out) or "-", failure)


if __name__ == "__main__":
    main()
