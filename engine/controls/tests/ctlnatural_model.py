"""Natural order of texts, written apart from the control code: each text is
cut into tokens (single characters and whole digit runs); tokens are matched
pairwise while both texts stay aligned. Prints random pairs as hex code
units with the expected -1, 0 or 1."""
import random
import re
import sys

TOKEN = re.compile(r"[0-9]+|[^0-9]")


def compare(a, b):
    ta = TOKEN.findall(a)
    tb = TOKEN.findall(b)
    pending = 0
    for i in range(max(len(ta), len(tb))):
        x = ta[i] if i < len(ta) else None
        y = tb[i] if i < len(tb) else None
        if x is None and y is None:
            break
        if x is not None and y is not None and x[0].isdigit() and y[0].isdigit():
            if pending:
                return pending
            nx, ny = int(x), int(y)
            pending = (nx > ny) - (nx < ny)
            continue
        # A digit run against anything else differs at its first character.
        cx = ord(x[0]) if x is not None else 0
        cy = ord(y[0]) if y is not None else 0
        if cx != cy:
            return -1 if cx < cy else 1
    return pending


def main():
    rng = random.Random(int(sys.argv[1]))
    alphabet = "ab0123456789" + "\u00e9\uffee"
    for _ in range(int(sys.argv[2])):
        a = "".join(rng.choice(alphabet) for _ in range(rng.randint(0, 8)))
        if rng.random() < 0.5:
            # A near copy: the interesting cases share a prefix.
            b = list(a)
            for _ in range(rng.randint(1, 3)):
                pos = rng.randint(0, len(b))
                b[pos:pos + rng.randint(0, 2)] = rng.choice(alphabet) * rng.randint(0, 3)
            b = "".join(b)
        else:
            b = "".join(rng.choice(alphabet) for _ in range(rng.randint(0, 8)))
        hexed = lambda s: ",".join("%x" % ord(c) for c in s) or "-"
        print(hexed(a), hexed(b), compare(a, b))


main()
