"""An independent model of an agent's three regenerating pools, read from
the written rules (a pool's value moves at its rate per second, capped at
its maximum, with its floor) and the events that drive them, in 32-bit
floats step by step. Reads one operation per line on stdin; for each
"get" prints the three pool values at that time as float bits in hex.

  int T KIND VALUE       an integer agent event at T
  float T KIND X         a float agent event (X as float bits in hex)
  pool1 T F R            message 156 (fraction and rate fraction as bits)
  status T S             a status word
  get T
"""
import struct
import sys

DEAD = 0x10


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def from_bits(text):
    return struct.unpack("<f", struct.pack("<I", int(text, 16)))[0]


def bits(x):
    return "%08x" % struct.unpack("<I", struct.pack("<f", x))[0]


MS = f32(0.001)


class Pool:
    def __init__(self):
        self.value, self.max, self.rate, self.time = 1.0, 1.0, 0.0, 0

    def at(self, t):
        elapsed = (t - self.time) & 0xFFFFFFFF
        if elapsed >= 0x80000000:  # a reading from before the last change
            return self.value
        value = f32(self.value + f32(f32(self.rate * float(elapsed)) * MS))
        value = min(value, self.max)
        floor = 0.0 if self.value > 0 else self.value
        return max(value, floor)

    def update(self, t):
        if ((t - self.time) & 0xFFFFFFFF) < 0x80000000:
            self.value, self.time = self.at(t), t

    def add(self, t, base, delta):
        value = min(f32(base + delta), self.max)
        value = max(value, 0.0 if base > 0 else base)
        self.value, self.time = value, t

    def set_fraction(self, t, fraction):
        self.value, self.time = f32(fraction * self.max), t

    def set_value(self, t, value):
        self.value, self.time = min(value, self.max), t

    def set_max(self, t, new_max, adjust):
        new_max = f32(float(new_max))
        if new_max == self.max:
            return
        self.update(t)
        if adjust:
            if new_max > self.max:
                self.value = f32(self.value + min(f32(new_max - self.max), f32(new_max - self.value)))
            else:
                self.value = f32(self.value - f32(self.max - new_max))
        self.max = new_max
        self.value = min(self.value, new_max)

    def set_rate(self, t, rate):
        if rate == self.rate:
            return
        self.update(t)
        self.rate = rate


def clamp_fraction(x):
    return 0.0 if x != x else min(max(x, 0.0), 1.0)


def main():
    pools = [Pool(), Pool(), Pool()]
    status = 0
    out = []
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        op, t = words[0], int(words[1])
        if op == "int":
            kind, value = int(words[2]), int(words[3])
            if kind == 32:
                pools[2].set_fraction(t, 1.0)
                pools[2].set_rate(t, 0.0)
            elif kind in (41, 42) and value:
                for p in (pools[0], pools[1]) if kind == 41 else (pools[2],):
                    p.set_max(t, value, not status & DEAD)
        elif op == "float":
            kind, x = int(words[2]), from_bits(words[3])
            if kind in (16, 55):
                p = pools[2]
                p.add(t, p.at(t), f32(x * p.max))
            elif kind in (33, 34):
                pools[0 if kind == 33 else 2].set_fraction(t, clamp_fraction(x))
            elif kind in (43, 44):
                p = pools[0 if kind == 43 else 2]
                p.set_rate(t, f32(x * p.max))
            elif kind in (52, 62):
                p = pools[0]
                p.add(t, min(pools[1].at(t), p.at(t)), f32(x * p.max))
        elif op == "pool1":
            fraction, rate = clamp_fraction(from_bits(words[2])), from_bits(words[3])
            p = pools[1]
            p.set_value(t, f32(fraction * p.max))
            p.set_rate(t, f32(rate * p.max))
        elif op == "status":
            status = int(words[2])
            if status & DEAD:
                for p in pools:
                    p.set_fraction(t, 0.0)
                    p.set_rate(t, 0.0)
        elif op == "get":
            out.append(" ".join(bits(p.at(t)) for p in pools))
    print("\n".join(out))


if __name__ == "__main__":
    main()
