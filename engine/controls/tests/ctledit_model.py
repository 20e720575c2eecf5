"""The edit field's character filter, written apart from the control: a
text set into a field keeps, character by character, what the field's
styles let through, each character judged after the kept one before it and
before the next one of the text. Prints random cases as
"styles x<text units> x<kept units>" (hex)."""
import random
import sys

ALPHA, LOWER, UPPER = 0x2000, 0x4000, 0x8000
MULTILINE, MULTIWORD, NO_NEWLINE = 0x80000, 0x100000, 0x200000
NO_WHITESPACE, NUMERIC = 0x400000, 0x800000

LETTERS = [(0x41, 0x5A), (0x61, 0x7A), (0xC0, 0x17F), (0x391, 0x45F), (0x3041, 0x3094), (0x30A1, 0x30FE),
           (0x3105, 0x3129), (0x3131, 0x318E), (0x4E00, 0x9FA5), (0xAC00, 0xD7A3), (0xF900, 0xFA6A),
           (0xFF21, 0xFF3A), (0xFF41, 0xFF5A)]


def white(c):
    return c == 32 or 9 <= c <= 13


def letter(c):
    return any(a <= c <= b for a, b in LETTERS)


def lower(c):
    return c + 32 if 0x41 <= c <= 0x5A else c


def upper(c):
    return c - 32 if 0x61 <= c <= 0x7A else c


def judge(styles, p, c, n):
    """The kept character, or None."""
    if (c < 32 or c == 127) and not (c == 10 and styles & MULTILINE):
        c = 32
    case = styles & (LOWER | UPPER)
    if case == LOWER:
        c = lower(c)
    elif case == UPPER:
        c = upper(c)
    elif case:
        c = upper(c) if p == 0 or white(p) else lower(c)
    if not styles & (ALPHA | NUMERIC | MULTIWORD | NO_NEWLINE | NO_WHITESPACE):
        return c
    if styles & NO_NEWLINE and c == 10:
        return None
    if styles & NO_WHITESPACE and white(c):
        return None
    if styles & MULTIWORD and white(c):
        return None if p == 0 or white(p) or white(n) else 32
    if not styles & (ALPHA | NUMERIC):
        return c
    if styles & NUMERIC and 0x30 <= c <= 0x39:
        return c
    if styles & ALPHA and letter(c):
        return c
    return None


def keep(styles, text):
    out = []
    for i, c in enumerate(text):
        p = out[-1] if out else 0
        n = text[i + 1] if i + 1 < len(text) else 0
        k = judge(styles, p, c, n)
        if k is not None:
            out.append(k)
    return out


def styles_of(rng):
    while True:
        s = 0
        for bit in (ALPHA, LOWER, UPPER, MULTIWORD, NO_NEWLINE, NO_WHITESPACE, NUMERIC):
            if rng.random() < 0.35:
                s |= bit
        # The combinations a field refuses at its creation.
        if s & MULTIWORD and not s & (ALPHA | NUMERIC):
            continue
        if s & MULTIWORD and s & NO_WHITESPACE:
            continue
        return s


def character(rng):
    pick = rng.random()
    if pick < 0.3:
        return rng.choice(b"aZqB z09 \t\n\r\x01\x7f".decode())
    if pick < 0.5:
        return rng.randint(0x20, 0x7E)
    if pick < 0.6:
        return rng.choice([0xBF, 0xC0, 0xD7, 0xF7, 0x17F, 0x180, 0x390, 0x391, 0x45F, 0x460])
    if pick < 0.75:
        a, b = rng.choice(LETTERS)
        return rng.randint(max(1, a - 2), b + 2)
    return rng.choice([rng.randint(1, 0xD7FF), rng.randint(0xE000, 0xFFFF)])


def main():
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    for _ in range(count):
        styles = styles_of(rng)
        text = []
        for _ in range(rng.randint(0, 40)):
            c = character(rng)
            text.append(ord(c) if isinstance(c, str) else c)
        kept = keep(styles, text)
        print("%x x%s x%s" % (styles, "".join("%04x" % c for c in text), "".join("%04x" % c for c in kept)))


main()
