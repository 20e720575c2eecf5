"""The multi-column list's rows and selection, written from the control's
rules, driven by random valid messages.

Per case: "case HEADER" then one line per message and, after it, the state:
  ins AT ID SELECTABLE   insert (AT -1 appends)      rem ROW   (-1: the selection)
  mov SRC DST            sel ROW (message 88)        key down|up      clr
  state SEL NOTE ID...   the selection, the selection notification sent
                         (its value, or "-" for none) and the row ids
The header row, when there is one, has id 0 and is never selectable."""
import random
import sys


class Model:
    def __init__(self, header):
        self.header = header
        self.rows = [(0, False)] if header else []
        self.sel = -1
        self.note = None

    def selectable(self, r):
        return 0 <= r < len(self.rows) and not (self.header and r == 0) and self.rows[r][1]

    def first_data(self):
        return 1 if self.header else 0

    def insert(self, at, rid, selectable):
        n = len(self.rows)
        pos = at if 0 <= at < n else n
        if self.header and pos == 0:
            pos = 1
        self.rows.insert(pos, (rid, selectable))
        if self.sel >= pos:
            self.sel += 1

    def remove(self, r):
        if r == -1:
            r = self.sel
        del self.rows[r]
        if self.sel > r:
            self.sel -= 1
        elif self.sel == r:
            to = -1
            if self.selectable(r):
                to = r
            for i in range(r - 1, -1, -1):
                if to < 0 and self.selectable(i):
                    to = i
            for i in range(r + 1, len(self.rows)):
                if to < 0 and self.selectable(i):
                    to = i
            self.sel = to
            self.note = to

    def move(self, src, dst):
        row = self.rows.pop(src)
        self.rows.insert(dst, row)
        s = self.sel
        if s == src:
            s = dst
        elif src < s <= dst:
            s -= 1
        elif dst <= s < src:
            s += 1
        self.sel = s

    def select(self, r):
        self.sel = r if self.selectable(r) else -1

    def key(self, down):
        n = len(self.rows)
        if down:
            order = range(0 if self.sel < 0 else self.sel + 1, n)
        else:
            order = range(n - 1 if self.sel < 0 else self.sel - 1, -1, -1)
        for r in order:
            if self.selectable(r):
                self.sel = r
                self.note = r
                return

    def clear(self):
        self.rows = self.rows[:1] if self.header else []
        self.sel = -1


def main():
    rng = random.Random(int(sys.argv[1]))
    next_id = 1
    for _ in range(int(sys.argv[2])):
        header = rng.random() < 0.3
        m = Model(header)
        print("case", int(header))
        for _ in range(rng.randint(1, 60)):
            m.note = None
            data = list(range(m.first_data(), len(m.rows)))
            choice = rng.random()
            if choice < 0.4 or not data:
                n = len(m.rows)
                at = -1 if rng.random() < 0.4 else rng.randint(m.first_data(), n + 2)
                selectable = rng.random() < 0.75
                print("ins", at, next_id, int(selectable))
                m.insert(at, next_id, selectable)
                next_id += 1
            elif choice < 0.55:
                r = -1 if (m.sel >= 0 and rng.random() < 0.3) else rng.choice(data)
                print("rem", r)
                m.remove(r)
            elif choice < 0.65:
                src, dst = rng.choice(data), rng.choice(data)
                print("mov", src, dst)
                m.move(src, dst)
            elif choice < 0.8:
                r = rng.choice([-1] + list(range(len(m.rows))))
                print("sel", r)
                m.select(r)
            elif choice < 0.97:
                down = rng.random() < 0.5
                print("key", "down" if down else "up")
                m.key(down)
            else:
                print("clr")
                m.clear()
            note = "-" if m.note is None else str(m.note)
            print("state", m.sel, note, *[rid for rid, _ in m.rows])


main()
