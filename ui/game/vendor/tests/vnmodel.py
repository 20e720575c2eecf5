#!/usr/bin/env python3
"""A model of the merchant's prices and the quantity control, written from
their description rather than from the client's code.

    vnmodel.py < cases      prints one answer line per case line

Case lines:
  price VALUE FACTOR GOLD FLAGS COUNT
      -> "off" when buying is disabled, else
         "UNIT MAX TOTAL AFFORDABLE SELLTOTAL"
  qty STEP MAX INITIAL OP...
      OP: d (down), u (up), m:N (new maximum), s:N (set), t:TEXT (typed)
      -> the value after creation, then after each OP
  sell VALUE STACK COUNT HELD
      -> "OFFERED SHOWN SENT": the merchant's sell page offers the whole
         STACK at first and shows its total; a sale of COUNT when HELD
         remain pays VALUE x COUNT, or "refused" (nothing paid, a count
         outside what is held, a total past the 32 bits a deal carries)
  lots STACK LOT
      -> "LOTS SHOWN WARN ASK": a trader's lots in a stack, whether the
         count shows, whether it shows in the warning colour, whether a
         quote may be asked
  craft GOLD POINTS FACTOR HAVEGOLD FREEPOINTS FLAGS [ELEMENT:PIECES:CARRIED ...]
      -> the most units of a crafted item the player can pay
  collect NEEDED COUNT...
      -> "GIVEN" pairs item:pieces of a collector's deal (items numbered
         from 0 in their order), or "short"
FACTOR is a float written exactly (repr of a 32-bit float)."""

import math
import struct
import sys

U32 = 2**32 - 1
U64 = 2**64 - 1


def f32(text):
    return struct.unpack("<f", struct.pack("<f", float(text)))[0]


def buy_unit(value, factor):
    if math.isnan(factor) or math.isinf(factor) or factor < 0:
        return None
    # The product of a 32-bit whole number, a float and 2 is held in a
    # double; the sum with one half is rounded once more by the double.
    product = float(value) * factor * 2.0
    unit = math.floor(product + 0.5)
    if unit > U64:
        return None
    return unit


def price(value, factor, gold, flags, count):
    unit = buy_unit(value, factor)
    if unit is None:
        return "off"
    most = U32 if unit == 0 else max(1, gold // unit)
    most = min(most, 250 if flags & 0x80000 else 10)
    total = unit * count
    if total > U64:
        total = U64
    sell = value * count
    return "%d %d %d %d %d" % (unit, most, total, 1 if gold >= total else 0, sell)


def clamp(v, step, most):
    step = step or 1
    if v > most:
        return most
    if v < step:
        return step
    return v - v % step


def parse(text):
    digits = ""
    for c in text:
        if not c.isdigit() or not c.isascii():
            break
        digits += c
    return min(int(digits), U32) if digits else 0


def qty(step, most, initial, ops):
    v = clamp(initial, step, most)
    out = [v]
    for op in ops:
        s = step or 1
        if op == "d":
            v = clamp(s if v < s else v - s, step, most)
        elif op == "u":
            v = clamp(most if v + s > U32 else v + s, step, most)
        elif op.startswith("m:"):
            most = int(op[2:])
            v = clamp(v, step, most)
        elif op.startswith("s:"):
            v = clamp(int(op[2:]), step, most)
        elif op.startswith("t:"):
            v = clamp(parse(op[2:]), step, most)
        out.append(v)
    return " ".join(str(x) for x in out)


def sell(value, stack, count, held):
    offered = stack
    shown = value * stack
    if count < 1 or count > held or value == 0 or value * count > U32:
        sent = "refused"
    else:
        sent = str(value * count)
    return "%d %d %s" % (offered, shown, sent)


def lots(stack, lot):
    lot = max(lot, 1)
    n = stack // lot
    shown = lot > 1 or n > 1
    warn = stack < lot
    return "%d %d %d %d" % (n, 1 if shown else 0, 1 if warn else 0, 0 if warn else 1)


def craft(gold, points, factor, have_gold, free, flags, costs):
    limits = []
    if gold:
        limits.append(have_gold // gold)
    if points:
        limits.append(free // points)
    for element, pieces, carried in costs:
        per_unit = factor * pieces
        if per_unit == 0:
            continue
        if element > 40:
            return 0
        limits.append(carried // per_unit)
    most = min(limits) if limits else U32
    if flags & 0x2:
        most = min(most, 1)
    return min(most, 250 if flags & 0x80000 else 10)


def collect(needed, counts):
    order = sorted(range(len(counts)), key=lambda i: (counts[i], i))
    left = needed
    given = []
    for i in order:
        if left == 0:
            break
        take = min(counts[i], left)
        if take:
            given.append("%d:%d" % (i, take))
            left -= take
    if needed == 0 or left:
        return "short"
    return " ".join(given)


for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    if words[0] == "price":
        value, factor, gold, flags, count = int(words[1]), f32(words[2]), int(words[3]), int(words[4]), int(words[5])
        print(price(value, factor, gold, flags, count))
    elif words[0] == "sell":
        print(sell(int(words[1]), int(words[2]), int(words[3]), int(words[4])))
    elif words[0] == "lots":
        print(lots(int(words[1]), int(words[2])))
    elif words[0] == "craft":
        nums = [int(w) for w in words[1:7]]
        costs = [tuple(int(x) for x in w.split(":")) for w in words[7:]]
        print(craft(*nums, costs))
    elif words[0] == "collect":
        print(collect(int(words[1]), [int(w) for w in words[2:]]))
    elif words[0] == "qty":
        print(qty(int(words[1]), int(words[2]), int(words[3]), words[4:]))
