#!/usr/bin/env python3
"""A tokenizer of the markup written from its grammar, and a generator of
random markup for the C++ test.

Usage: ctltextml_tokens.py SEED COUNT

For each case prints the text as hex UTF-16 code units on a line "text ...",
then one line per tag: "tag ID MASK VALUES..." (ID the token id in hex,
"invalid" for an unrecognised name), and "end".
Values, in parameter-bit order: coordinates "x,y", alignments and numbers in
hex, texts as hex code units ("-" for an empty text).
"""

import random
import struct
import sys

TAGS = [("<brx", 1), ("<br", 0), ("<img", 2), ("<p", 3), ("<quote", 4)]
for number, name in [(5, "a"), (6, "b"), (7, "c"), (8, "font"), (9, "indent"), (10, "li"), (11, "u"), (12, "s")]:
    TAGS.append(("<" + name, 0x40000000 | number))
    TAGS.append(("</" + name, 0xC0000000 | number))
# Longer names first where they share a beginning with a shorter one.
TAGS.sort(key=lambda t: -len(t[0]))

PARAMS = ["halign=", "artSize=", "consumeV=", "fileId=", "color=", "size=", "hoverColor=", "textFlow=",
          "viewPos=", "viewSize=", "=", "text="]
TYPES = ["align", "coord", "unsigned", "unsigned", "unsigned", "coord", "unsigned", "unsigned", "coord", "coord",
         "unsigned", "text"]
ALIGNS = [("center", 1), ("left", 2), ("right", 3)]
COLORS = {"cinname": 0xFFFFD373, "itemcommon": 0xFFFFFFFF, "itemenhance": 0xFFA0F5F8, "itemuncommon": 0xFFB38AEC,
          "itemrare": 0xFFFFD24F, "itemunique": 0xFF00FF00, "itemuniquepvp": 0xFFED1C24, "itemdull": 0xFFA0A0A0,
          "itembasic": 0xFFFFFFFF, "itembonus": 0xFFA0F5F8, "itemassign": 0xFF6CC16D, "itemcustom": 0xFFA0A0A0,
          "itemrestrict": 0xFFF67D4D, "itemsell": 0xFFFFFF00, "label": 0xFFFFEAB8, "quest": 0xFF00FF00,
          "skilldull": 0xFFA0A0A0, "warning": 0xFFED0002}
STYLES = {"body": 0, "header1": 1}  # what the C++ test registers
WHITE = " \t\n\v\f\r"
HEX = "0123456789abcdefABCDEF"


def starts(text, i, token):
    return text[i:i + len(token)].lower() == token.lower()


def at(text, i):
    return text[i] if i < len(text) else ""


def name_end(text, i):
    while i < len(text) and text[i] not in " >":
        i += 1
    return i


def read_unsigned(text, i):
    c = at(text, i)
    if c == "#":
        digits = text[i + 1:i + 7]
        if len(digits) < 6 or any(d not in HEX for d in digits):
            return None, i
        return 0xFF000000 | int(digits, 16), i + 7
    if c in ("@", "$"):
        end = name_end(text, i + 1)
        name = text[i + 1:end][:80].lower()
        table = COLORS if c == "@" else STYLES
        if name not in table:
            return None, i
        return table[name], end
    if text[i:i + 2] == "0x":
        j = i + 2
        while j < len(text) and j - i - 2 < 8 and text[j] in HEX:
            j += 1
        if j == i + 2:
            return None, i
        return int(text[i + 2:j], 16), j
    if c.isdigit() and c in "0123456789":
        j = i
        while j < len(text) and text[j] in "0123456789":
            j += 1
        if int(text[i:j]) >= 1 << 32:
            return None, i
        return int(text[i:j]), j
    return None, i


def read_coord(text, i):
    if at(text, i) != "(":
        return None, i
    i += 1
    values = []
    for k in range(2):
        while at(text, i) and at(text, i) in WHITE:
            i += 1
        if at(text, i) in ("", ")", ">"):
            return None, i
        v, i2 = read_unsigned(text, i)
        if v is None:
            return None, i
        values.append(v)
        i = i2
        while at(text, i) and at(text, i) in WHITE:
            i += 1
        if k == 0:
            if at(text, i) == ",":
                i += 1
            elif at(text, i) not in ("", ")", ">"):
                return None, i
    if at(text, i) == ")":
        i += 1
    elif at(text, i) not in ("", ">"):
        return None, i
    return (values[0], values[1]), i


def read_text(text, i):
    if at(text, i) == ">":
        return "", i
    seps = '>"'
    quoted = False
    while at(text, i) and at(text, i) in seps:
        c = text[i]
        i += 1
        if c == '"':
            quoted = True
            break
    start = i
    while at(text, i) and not (at(text, i) == '"' if quoted else at(text, i) in seps):
        i += 1
    token = text[start:i]
    if quoted and at(text, i) == '"':
        i += 1
    if not token and not quoted:
        return None, i
    return token[:127], i


def read_align(text, i):
    for name, value in ALIGNS:
        if starts(text, i, name):
            return value, i + len(name)
    return None, i


def skip_to_white_or_end(text, i):
    while at(text, i) and at(text, i) != ">" and at(text, i) not in WHITE:
        i += 1
    return i


def read_series(text, i):
    mask, values = 0, {}
    while True:
        while at(text, i) and at(text, i) in WHITE:
            i += 1
        if at(text, i) in ("", ">"):
            return mask, values, i
        param = next((k for k, name in enumerate(PARAMS) if starts(text, i, name)), None)
        if param is None:
            i = skip_to_white_or_end(text, i)
            continue
        i += len(PARAMS[param])
        if mask & (1 << param):
            continue
        kind = TYPES[param]
        reader = {"align": read_align, "coord": read_coord, "unsigned": read_unsigned, "text": read_text}[kind]
        value, i2 = reader(text, i)
        if value is None:
            i = skip_to_white_or_end(text, i)
            continue
        mask |= 1 << param
        values[param] = value
        i = i2


def hexs(s):
    return "".join(f"{ord(c):04x}" for c in s) or "-"


def tokenize(text):
    out = []
    i = 0
    while i < len(text):
        if text[i] != "<":
            while i < len(text) and text[i] != "<":
                i += 1
            continue
        tag = next(((name, tid) for name, tid in TAGS if starts(text, i, name)), None)
        if tag is None:
            i += 1
            while at(text, i) and text[i] != ">":
                i += 1
            tid = None
        else:
            i += len(tag[0])
            tid = tag[1]
        mask, values, i = read_series(text, i)
        if at(text, i) == ">":
            i += 1
        if tid is None:
            out.append("tag invalid")
            continue
        parts = [f"tag {tid:x} {mask:x}"]
        for k in range(len(PARAMS)):
            if mask & (1 << k):
                v = values[k]
                if TYPES[k] == "coord":
                    # Coordinates are kept as 32-bit floats.
                    x, y = (struct.unpack("<f", struct.pack("<f", float(c)))[0] for c in v)
                    parts.append(f"{x:.0f},{y:.0f}")
                elif TYPES[k] == "text":
                    parts.append(hexs(v))
                else:
                    parts.append(f"{v:x}")
        out.append(" ".join(parts))
    return out


def random_case(rng, s):
    return "".join(c.upper() if rng.random() < 0.3 else c for c in s)


def random_value(rng, kind):
    pick = rng.random()
    if kind == "coord":
        a, b = rng.randrange(0, 300), rng.randrange(0, 300)
        return rng.choice([f"({a},{b})", f"({a}, {b})", f"( {a} ,{b} )", f"({a},{b}", f"({a})", f"{a}",
                           f"({a}.5,{b})", f"({a},{b}x)", f"(#102030,0x1F)", "()", "(,)"])
    if kind == "align":
        return random_case(rng, rng.choice(["center", "left", "right", "middle", "cent", "rightmost"]))
    if kind == "text":
        return rng.choice(["word", '"two words"', '"open quote', '""', "", "a,b", '"x>y"'])
    if pick < 0.2:
        return "#" + "".join(rng.choice(HEX) for _ in range(rng.choice([6, 6, 5, 7])))
    if pick < 0.35:
        return "@" + random_case(rng, rng.choice(list(COLORS) + ["nope", "item"]))
    if pick < 0.45:
        return "$" + random_case(rng, rng.choice(["Body", "Header1", "Header9"]))
    if pick < 0.6:
        return "0x" + "".join(rng.choice(HEX) for _ in range(rng.randrange(0, 11)))
    if pick < 0.9:
        return str(rng.randrange(0, 1 << 40)) + rng.choice(["", "", ",5", ".5", "x"])
    return rng.choice(["-1", "x", "", "#"])


def random_markup(rng):
    parts = []
    for _ in range(rng.randrange(1, 12)):
        pick = rng.random()
        if pick < 0.3:
            parts.append(rng.choice(["Hello", "a b", " ", "x\ty", "\u00e9t\u00e9", "=", ">", "word,"]))
            continue
        name = rng.choice([t[0] for t in TAGS] + ["<bold", "<x", "<", "<imgx", "</"])
        tag = random_case(rng, name)
        for _ in range(rng.randrange(0, 4)):
            tag += rng.choice([" ", "  ", "\t", "", "\n"])
            if rng.random() < 0.1:
                tag += rng.choice(["junk", "size", "col=", ","])
                continue
            k = rng.randrange(len(PARAMS))
            tag += random_case(rng, PARAMS[k]) + random_value(rng, TYPES[k])
        tag += ">"
        parts.append(tag)
    text = "".join(parts)
    if rng.random() < 0.2:
        text = text[:rng.randrange(len(text) + 1)]
    return text


def main():
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    for _ in range(count):
        text = random_markup(rng)
        print("text " + hexs(text))
        for line in tokenize(text):
            print(line)
        print("end")


if __name__ == "__main__":
    main()
