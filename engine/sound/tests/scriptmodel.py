#!/usr/bin/env python3
"""A model of the sound script machine, written from its description alone,
and a generator of random programs for it.

Usage: scriptmodel.py COUNT SEED

Prints, for each of COUNT random programs, "program <hex>", then what the
machine does as the sound system sees it, then "end":
  play <name> <flags> <pan x100> <pitch x100> <volume offset> <duration>
  run <delay>                 one run's result (0: finished)
  var <key> <value>           the global variables 1 to 3 afterwards
The script is run until a run returns 0, at most 40 runs. Every sound it
plays has ended by the next run. Names are "n0" to "n2".
"""
import random
import sys

SIZES = {0: 2, 1: 2, 2: 5, 7: 3, 8: 3, 9: 3}
NAMES = ["n0", "n1", "n2"]

PAN, VOLUME, PITCH = 0x100, 0x80, 0x200
F3D, MOVABLE, RANGE = 0x400, 0x800, 0x1000
LOOPING, TIMED, FILTER = 0x10, 0x4000, 0x10000
HIGH_PRIORITY = 0x2000
VOLUME_ENV, PITCH_ENV, PAN_ENV = 0x80000, 0x100000, 0x200000
MODE_FLAGS = [0, F3D | RANGE, F3D | RANGE | MOVABLE]


def i32(x):
    x &= 0xFFFFFFFF
    return x - (1 << 32) if x >= 1 << 31 else x


class Error(Exception):
    pass


class Machine:
    def __init__(self, code, out, variables):
        self.code = list(code) + [10]
        self.out = out
        self.vars = variables
        self.pc = 0
        self.stack = [0] * 32
        self.count = 0
        self.regs = [0] * 32
        self.ctx = {}
        self.base = 1
        self.flags = self.base
        self.pan = 0.0
        self.pitch = 0.0
        self.volume = 0
        self.duration = 0
        self.mode = 3
        self.held = 0
        self.error = False
        self.envelopes = {20: [], 21: [], 22: []}

    # Stack discipline: errors give substitutes and end the script after
    # the instruction.
    def pop(self):
        if self.count == 0:
            self.error = True
            return self.stack[0]
        self.count -= 1
        return self.stack[self.count]

    def top_index(self):
        if self.count == 0:
            self.error = True
            self.count = 1
            return 0
        return self.count - 1

    def push(self, v):
        if self.count >= 32:
            self.error = True
            return
        self.stack[self.count] = i32(v)
        self.count += 1

    def pop_range(self, lo, hi):
        v = self.pop()
        if v < lo or v > hi:
            self.error = True
            return lo
        return v

    def pop_float(self, lo, hi):
        v = self.pop() / 100.0
        if not (lo <= v <= hi):
            self.error = True
            return lo
        return v

    def reg(self, r):
        if r >= 32:
            self.error = True
            return 0
        return r

    def binary(self, fn):
        b = self.pop()
        t = self.top_index()
        self.stack[t] = i32(fn(self.stack[t], b))

    def play(self, n):
        if not 0 <= n < len(NAMES):
            self.error = True
            return
        if self.mode == 3:
            self.mode = 0  # no categories: the default category's mode
        # The mode holds for every sound the script plays.
        if not self.flags & PAN:
            self.flags |= MODE_FLAGS[self.mode]
        self.out.append("play %s %d %d %d %d %d" % (NAMES[n], self.flags, round(self.pan * 100),
                                                    round(self.pitch * 100), self.volume, self.duration))
        self.held += 1
        self.flags = self.base
        self.envelopes = {20: [], 21: [], 22: []}

    def add_key(self, op, value, time):
        keys = self.envelopes[op]
        if keys and time < keys[-1][1]:
            return
        if not keys and time:
            keys.append((value, 0))
        keys.append((value, time))

    def step(self):
        """One instruction; the delay when the run returns, else None."""
        pc = self.pc
        if pc >= len(self.code) or self.code[pc] >= 48 or SIZES.get(self.code[pc], 1) > len(self.code) - pc:
            self.pc = -1
            return None
        op = self.code[pc]
        operand = self.code[pc + 1:pc + SIZES.get(op, 1)]
        self.pc = pc + SIZES.get(op, 1)
        delay = None
        if op == 0:
            self.push(self.regs[self.reg(operand[0])])
        elif op == 1:
            r = self.reg(operand[0])
            self.regs[r] = self.stack[self.top_index()]
        elif op == 2:
            self.push(int.from_bytes(bytes(operand), "little", signed=True))
        elif op == 3:
            self.pop()
        elif op == 4:
            self.binary(lambda a, b: a + b)
        elif op == 5:
            self.binary(lambda a, b: a - b)
        elif op == 6:
            self.binary(lambda a, b: 1 if a < b else 0)
        elif op in (7, 8, 9):
            target = operand[0] | operand[1] << 8
            if op == 9 or (op == 7) == (self.pop() == 0):
                self.pc = target
        elif op == 10:
            self.pc = -1
        elif op == 11:
            delay = self.pop_range(1, 300000)
        elif op == 13:
            self.play(self.pop())
        elif op == 14:
            self.pan = self.pop_float(-1.0, 1.0)
            self.flags |= PAN
        elif op == 16:
            self.pitch = self.pop_float(0.2, 2.0)
            self.flags |= PITCH
        elif op == 17:
            m = self.pop()
            if 0 <= m < 3:
                self.mode = m
                if not self.flags & PAN:
                    self.flags |= MODE_FLAGS[m]
        elif op == 18:
            self.pop_range(0, 4)
        elif op == 19:
            d = self.pop()
            self.duration = d
            if d:
                self.flags |= TIMED
            else:
                self.flags |= LOOPING
        elif op in (20, 21, 22):
            if op == 20:
                value = self.pop_range(-10000, 0)
            elif op == 21:
                value = self.pop_float(-1.0, 1.0)
            else:
                value = self.pop_float(0.2, 2.0)
            time = self.pop() & 0xFFFFFFFF
            self.add_key(op, value, time)
            self.flags |= {20: VOLUME_ENV | VOLUME, 21: PAN_ENV | PAN, 22: PITCH_ENV | PITCH}[op]
        elif op == 23:
            self.volume = self.pop_range(-10000, 0)
            self.flags |= VOLUME
        elif op == 27:
            if self.held:
                self.pc = pc
                delay = 500
        elif op == 28:
            self.binary(lambda a, b: 1 if a == b else 0)
        elif op == 33:
            self.push(self.flags & HIGH_PRIORITY)
        elif op == 36:
            self.flags |= FILTER
        elif op == 40:
            self.binary(lambda a, b: 1 if a != b else 0)
        elif op == 44:
            k = self.pop() & 0xFFFFFFFF
            self.ctx[k] = self.pop()
        elif op == 45:
            self.push(self.ctx.get(self.pop() & 0xFFFFFFFF, 0))
        elif op == 46:
            k = self.pop() & 0xFFFFFFFF
            self.vars[k] = self.pop()
        elif op == 47:
            self.push(self.vars.get(self.pop() & 0xFFFFFFFF, 0))
        else:
            raise ValueError("the generator made op %d" % op)
        if self.error:
            self.error = False
            self.pc = -1
        return delay

    def run(self):
        self.held = 0  # every sound has ended by now
        steps = 0
        while self.pc >= 0 and steps < 499:
            delay = self.step()
            if delay is not None:
                return delay
            steps += 1
        self.pc = -1
        return 100 if self.held else 0


# Instructions the generator draws from: often the ones that seldom fail.
COMMON = [3, 4, 5, 6, 13, 13, 13, 17, 18, 19, 28, 33, 36, 40, 44, 45, 46, 47]
RARE = [10, 11, 14, 16, 20, 21, 22, 23, 27]


def value(rng):
    roll = rng.random()
    if roll < 0.6:
        return rng.randint(-1, 3)
    if roll < 0.8:
        return rng.randint(-120, 250)
    if roll < 0.9:
        return rng.choice([-10001, -10000, -5000, 0, 1, 299999, 300000, 300001])
    return rng.choice([-(1 << 31), (1 << 31) - 1, 1 << 30, -1])


def program(rng):
    # Instructions first; jumps then aim at the start of one of them (or
    # past the end), so operand bytes are never run as instructions.
    items = []
    for _ in range(rng.choice([0, 6, 10, 16])):
        items.append(bytes([2]) + rng.randint(0, 3).to_bytes(4, "little"))
    for _ in range(rng.randint(1, 40)):
        roll = rng.random()
        if roll < 0.3:
            items.append(bytes([2]) + (value(rng) & 0xFFFFFFFF).to_bytes(4, "little"))
        elif roll < 0.4:
            items.append(bytes([rng.choice([0, 1]), rng.choice([0, 1, 2, 5, 31, 32, 200])]))
        elif roll < 0.47:
            items.append(None)  # a jump
        elif roll < 0.48:
            items.append(bytes([rng.randint(48, 255)]))
        elif roll < 0.9:
            items.append(bytes([rng.choice(COMMON)]))
        else:
            items.append(bytes([rng.choice(RARE)]))
    starts = []
    at = 0
    for item in items:
        starts.append(at)
        at += 3 if item is None else len(item)
    code = bytearray()
    for item in items:
        if item is None:
            target = rng.choice(starts + [at, at + 7])
            item = bytes([rng.choice([7, 8, 9])]) + target.to_bytes(2, "little")
        code += item
    if rng.random() < 0.1:
        code += bytes([2, 1])  # cut short
    return bytes(code)


def main():
    count, seed = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    for _ in range(count):
        code = program(rng)
        out = []
        variables = {}
        m = Machine(code, out, variables)
        for _ in range(40):
            delay = m.run()
            out.append("run %d" % delay)
            if delay == 0:
                break
        for k in (1, 2, 3):
            out.append("var %d %d" % (k, variables.get(k, 0)))
        print("program " + code.hex())
        for line in out:
            print(line)
        print("end")


if __name__ == "__main__":
    main()
