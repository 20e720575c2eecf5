#!/usr/bin/env python3
"""Line breaking of frame texts, restated from the rules, for the tests.

Usage: frtext_oracle.py SEED COUNT

Writes COUNT random cases. Their characters are drawn from classes that
Python's unicodedata picks out of the Basic Multilingual Plane: Latin
letters, spaces, opening and closing punctuation, other punctuation, small
kana, ideographs, Hangul syllables and line breaks. Each case is laid out
with a font whose characters all advance 6 units at a height of 12 units
(one pixel a unit), in a rectangle some characters wide and some lines
high, sometimes on one line only or with the first line indented:

    case <width in units> <height in units> <indent in units> <single> <hex units...>
    line <first character> <characters drawn> <characters consumed>
    ...
    end
"""

import random
import sys
import unicodedata

ADVANCE = 6
FONT = 12

NO_BEGIN = {
    0x21, 0x22, 0x25, 0x27, 0x29, 0x2C, 0x2E, 0x3A, 0x3B, 0x3F, 0x5D, 0x7D, 0xB0, 0xB7,
    0x2013, 0x2014, 0x2019, 0x201D, 0x2022, 0x2025, 0x2026, 0x2027, 0x2032, 0x2033,
    0x3001, 0x3002, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0x3015, 0x301E,
    0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087, 0x308E,
    0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30C3, 0x30E3, 0x30E5, 0x30E7, 0x30EE,
    0x30FB, 0x30FC, 0xFF01, 0xFF05, 0xFF09, 0xFF0C, 0xFF0E, 0xFF1A, 0xFF1B, 0xFF1F,
    0xFF3D, 0xFF5D, 0xFF61, 0xFF64, 0xFF70, 0xFF9E, 0xFF9F, 0xFFE0,
}
NO_END = {
    0x28, 0x5B, 0x5C, 0x7B, 0xA5, 0x2018, 0x2019, 0x201C, 0x2035, 0x3008, 0x300A, 0x300C,
    0x300E, 0x3010, 0x3014, 0x301D, 0xFF04, 0xFF08, 0xFF3B, 0xFF5B, 0xFFE1, 0xFFE5, 0xFFE6,
}
assert len(NO_BEGIN) == 71 and len(NO_END) == 23

WIDE_RANGES = [(0x3000, 0x9FAF), (0xAC00, 0xD7A3), (0xF900, 0xFAFF), (0xFF00, 0xFFDC)]


def is_wide(c):
    return any(lo <= c <= hi for lo, hi in WIDE_RANGES)


def classes():
    """Characters of each class, chosen by their Unicode properties."""
    found = {k: [] for k in ("latin", "space", "open", "close", "punct", "small", "ideograph", "hangul")}
    for c in range(0x21, 0x10000):
        if 0xD800 <= c <= 0xDFFF:
            continue
        ch = chr(c)
        cat = unicodedata.category(ch)
        name = unicodedata.name(ch, "")
        if cat in ("Lu", "Ll") and name.startswith("LATIN "):
            found["latin"].append(c)
        elif cat == "Zs":
            found["space"].append(c)
        elif cat in ("Ps", "Pi"):
            found["open"].append(c)
        elif cat in ("Pe", "Pf"):
            found["close"].append(c)
        elif cat == "Po":
            found["punct"].append(c)
        elif name.startswith(("HIRAGANA LETTER SMALL", "KATAKANA LETTER SMALL")):
            found["small"].append(c)
        elif name.startswith("CJK UNIFIED IDEOGRAPH"):
            found["ideograph"].append(c)
        elif name.startswith("HANGUL SYLLABLE"):
            found["hangul"].append(c)
    found["space"].append(0x20)
    found["break"] = [0x0A]
    return found


def fits(width):
    """Characters that fit a width, as the font measures: pixels rounded."""
    limit = int(width + 0.5) if width + 0.5 > 0 else 0
    return limit // ADVANCE


def break_before(line, p):
    """Whether a line may break before line[p]."""
    c = line[p]
    if p == 0:
        return c <= 32
    before = line[p - 1]
    if c > 32 and not is_wide(c) and not is_wide(before):
        return False
    return c not in NO_BEGIN and before not in NO_END


def lay_out(units, width, height, indent, single):
    """The lines of a text: (first character, drawn, consumed)."""
    if single:
        max_lines = 1
    else:
        max_lines = max(1, min(1000, int((height + 2) / (FONT + 2) + 0.5)))
    lines = []
    pos = 0
    while len(lines) < max_lines and pos < len(units):
        rest = units[pos:]
        room = width - (indent if not lines else 0)
        n = min(len(rest), fits(room))
        if single:
            lines.append((pos, n, n))
            pos += n
            continue
        end = rest.index(0x0A) if 0x0A in rest[:n] else n
        if end == len(rest):
            lines.append((pos, end, end))
            pos += end
            continue
        brk = next((p for p in range(end, -1, -1) if break_before(rest, p)), None)
        if brk is not None:
            nxt = brk + 1 if rest[brk] <= 32 else brk
            drawn = brk
            while drawn > 0 and rest[drawn - 1] <= 32:
                drawn -= 1
        elif indent and not lines:
            nxt = drawn = 0
        else:
            nxt = drawn = end
        if drawn < n:
            n = min(drawn, fits(width))
        lines.append((pos, n, nxt))
        pos += nxt
    return lines


def main():
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    pools = classes()
    names = sorted(pools)
    out = []
    for _ in range(count):
        weights = [rng.random() for _ in names]
        length = rng.randint(0, 60)
        units = [rng.choice(pools[rng.choices(names, weights)[0]]) for _ in range(length)]
        width = ADVANCE * rng.randint(0, 12) + rng.choice([0, 0, 2, 5])
        lines_high = rng.randint(1, 8)
        height = (FONT + 2) * lines_high - 2 + rng.choice([0, 3, -3])
        indent = ADVANCE * rng.randint(1, 4) if rng.random() < 0.25 else 0
        single = 1 if rng.random() < 0.15 else 0
        out.append("case %d %d %d %d %s" % (width, height, indent, single, " ".join("%04x" % u for u in units)))
        for line in lay_out(units, width, height, indent, single):
            out.append("line %d %d %d" % line)
        out.append("end")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
