#!/usr/bin/env python3
"""An independent model of agent segments, rotations and world clocks.

Usage: agentmodel.py SEED

Writes a random script of server messages, client calls and frames, with
the positions, headings and notifications the model expects after each
frame. Agents 1-4 are moved by the server (compared in world 0); agents 5-8
by the client (compared in world 1). Arithmetic is rounded to 32-bit floats
after every operation, as the client computes.
"""
import math
import random
import struct
import sys

INF = float("inf")
PI = 3.14159265358979
TWO_PI = 6.28318530717959
NONE_DELAY = 0x1FFFFFFF


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


PI_F = f32(PI)
TWO_PI_F = f32(TWO_PI)


def u32(x):
    return x & 0xFFFFFFFF


def s32(x):
    x = u32(x)
    return x - 0x100000000 if x & 0x80000000 else x


def nz(t):
    t = u32(t)
    return t if t else 1


def wrap(a):
    a = f32(math.fmod(a, TWO_PI_F))
    if a > PI_F:
        a = f32(a - TWO_PI_F)
    elif a < -PI_F:
        a = f32(a + TWO_PI_F)
    return a


DIMS = (f32(-1024.0), f32(-1024.0), f32(16384.0 + 1024), f32(16384.0 + 1024))


class World:
    def __init__(self):
        self.time = 0
        self.agents = {}
        self.notes = []


class Agent:
    def __init__(self, world, ident, x, y, max_speed, move_speed, flags):
        self.w = world
        self.id = ident
        self.x, self.y = f32(x), f32(y)
        self.tp = 0
        self.vx = self.vy = 0.0
        self.seg = None
        self.target = None
        self.stop = 0
        self.max = f32(max_speed)
        self.move = f32(move_speed)
        self.hx, self.hy = 1.0, 0.0
        self.angle = INF
        self.rtarget = 0.0
        self.rate = 0.0
        self.rend = 0
        self.persistent = bool(flags & 4)
        self.move_value = 0
        self.rot_value = 0

    def now(self):
        return self.w.time

    def pos_at(self, t):
        dt = f32(f32(0.001) * f32(float(s32(t - self.tp))))
        x = f32(self.x + f32(self.vx * dt))
        y = f32(self.y + f32(self.vy * dt))
        x = min(max(x, DIMS[0]), DIMS[2])
        y = min(max(y, DIMS[1]), DIMS[3])
        return x, y

    def point_at(self, t):
        if self.stop and s32(t - self.stop) >= 0 and self.seg:
            return self.seg
        return self.pos_at(t)

    def angle_at(self, t):
        if self.angle == INF:
            self.angle = f32(math.atan2(self.hy, self.hx))
        if not self.rend:
            return self.angle
        rate = self.rate
        if math.isinf(self.rtarget):
            rate = rate if self.rtarget > 0 else -rate
        else:
            d = f32(self.rtarget - self.angle)
            if d > PI_F:
                d = f32(d - TWO_PI_F)
            elif d < -PI_F:
                d = f32(d + TWO_PI_F)
            rate = rate if d >= 0 else -rate
        step = f32(f32(rate * f32(0.001)) * f32(float(s32(t - self.tp))))
        return wrap(f32(self.angle + step))

    def heading_at(self, t):
        if not self.rend:
            return self.hx, self.hy
        if s32(t - self.rend) > 0:
            t = self.rend
        a = self.angle_at(t)
        return f32(math.cos(a)), f32(math.sin(a))

    def refresh(self):
        now = self.now()
        if self.stop:
            t = now if s32(now - self.stop) <= 0 else self.stop
            self.x, self.y = self.pos_at(t)
        if self.rend:
            self.angle = self.angle_at(now)
            self.hx, self.hy = f32(math.cos(self.angle)), f32(math.sin(self.angle))
        self.tp = now

    def set_segment(self, p):
        self.refresh()
        if not self.persistent:
            self.rate = self.rtarget = 0.0
            self.rend = 0
        now = self.now()
        dx, dy = f32(p[0] - self.x), f32(p[1] - self.y)
        d2 = f32(f32(dx * dx) + f32(dy * dy))
        if d2 <= 1:
            self.x, self.y = p
            self.vx = self.vy = 0.0
            self.stop = nz(now + 1)
            return
        speed = f32(self.max * self.move)
        if not speed > 0:
            self.stop_at((self.x, self.y))
            return
        self.seg = p
        dist = f32(math.sqrt(d2))
        ms = math.floor(dist * 1000.0 / speed)
        self.stop = nz(now + min(ms, NONE_DELAY))
        ux, uy = f32(dx / dist), f32(dy / dist)
        self.vx, self.vy = f32(ux * speed), f32(uy * speed)
        self.hx, self.hy = ux, uy
        self.angle = INF

    def move_to(self, p):
        p = (f32(p[0]), f32(p[1]))
        self.seg = p
        self.target = p
        self.set_segment(p)

    def stop_at(self, p):
        self.refresh()
        self.vx = self.vy = 0.0
        self.x, self.y = p
        self.seg = self.target = None
        self.stop = 0

    def set_point(self, p):
        if not self.stop:
            self.x, self.y = p
            self.tp = self.now()
        else:
            self.stop_at(p)

    def stop_moving(self, world1):
        if world1:
            self.w.notes.append((4, self.id, self.move_value))
            self.move_value = 0
        self.refresh()
        self.stop_at((self.x, self.y))

    def rotate_to(self, a, r):
        if self.stop and not self.persistent:
            return
        self.refresh()
        self.rtarget, self.rate = a, r
        now = self.now()
        if math.isinf(a):
            self.rend = u32(now + NONE_DELAY)
        else:
            cur = self.angle_at(now)
            d = f32(a - cur)
            if d > PI_F:
                d = f32(d - TWO_PI_F)
            elif d < -PI_F:
                d = f32(d + TWO_PI_F)
            ms = math.floor(abs(d) * 1000.0 / r)
            self.rend = nz(now + min(ms, NONE_DELAY))

    def stop_rotating(self, world1):
        if world1:
            self.w.notes.append((6, self.id, self.rot_value))
            self.rot_value = 0
        self.refresh()
        self.rate = self.rtarget = 0.0
        self.rend = 0

    def set_max_speed(self, v):
        self.refresh()
        self.max = f32(v)
        if self.target:
            self.move_to(self.target)

    def next_event(self):
        times = [t for t in (self.stop, self.rend) if t]
        if not times:
            return None
        now = self.now()
        return min(times, key=lambda t: s32(t - now))

    def fire(self, world1):
        t = self.now()
        if self.stop and s32(t - self.stop) >= 0:
            self.stop_at(self.target if self.target else self.point_at(t))
            if world1:
                self.w.notes.append((5, self.id, self.move_value))
                self.move_value = 0
        if self.rend and s32(t - self.rend) >= 0:
            angle = self.angle_at(t) if math.isinf(self.rtarget) else self.rtarget
            self.rend = 0
            self.refresh()
            self.angle = angle
            self.hx, self.hy = f32(math.cos(angle)), f32(math.sin(angle))
            self.rate = self.rtarget = 0.0
            if world1:
                self.w.notes.append((7, self.id, self.rot_value))
                self.rot_value = 0


def advance(world, ms, world1):
    while True:
        best = None
        for a in sorted(world.agents.values(), key=lambda a: a.id):
            e = a.next_event()
            if e is None:
                continue
            d = s32(e - world.time)
            if best is None or d < best[0]:
                best = (d, a)
        if best is None or best[0] > ms:
            break
        world.time = u32(world.time + best[0])
        ms -= best[0]
        best[1].fire(world1)
    world.time = u32(world.time + ms)


def main():
    rng = random.Random(int(sys.argv[1]))
    worlds = [World(), World()]
    out = []

    def pick(lo, hi):
        return f32(rng.uniform(lo, hi))

    for ident in range(1, 9):
        x, y = pick(2000, 14000), pick(2000, 14000)
        ms_, mv = pick(50, 400), pick(0.1, 1.0)
        flags = rng.choice([0, 4])
        out.append("create %d %r %r %r %r %d" % (ident, x, y, ms_, mv, flags))
        for w in worlds:
            w.agents[ident] = Agent(w, ident, x, y, ms_, mv, flags)
    if rng.random() < 0.5:
        t = rng.choice([0xFFFFF000, 0x7FFFF000, 12345])
        out.append("reset %d" % t)
        for w in worlds:
            w.time = t
            for a in w.agents.values():
                a.tp = t
    value = 100
    for _frame in range(150):
        for _ in range(rng.choice([0, 0, 1, 2])):
            kind = rng.random()
            server = rng.randint(1, 4)
            client = rng.randint(5, 8)
            value += 1
            if kind < 0.25:
                x, y = pick(1000, 15000), pick(1000, 15000)
                out.append("move %d %r %r" % (server, x, y))
                worlds[0].agents[server].move_to((x, y))
            elif kind < 0.3:
                out.append("stop %d" % server)
                worlds[0].agents[server].stop_moving(False)
            elif kind < 0.35:
                v = pick(20, 500)
                out.append("maxspeed %d %r" % (server, v))
                worlds[0].agents[server].set_max_speed(v)
            elif kind < 0.4:
                x, y = pick(1000, 15000), pick(1000, 15000)
                out.append("teleport %d %r %r" % (server, x, y))
                worlds[0].agents[server].set_point((x, y))
            elif kind < 0.5:
                a, r = pick(-3.1, 3.1), pick(0.5, 6)
                if rng.random() < 0.1:
                    a = rng.choice([INF, -INF])
                out.append("rotate %d %r %r" % (server, a, r))
                worlds[0].agents[server].rotate_to(a, r)
            elif kind < 0.75:
                x, y = pick(1000, 15000), pick(1000, 15000)
                speed = pick(0.05, 1.0)
                out.append("cmove %d %r %r %r %d" % (client, x, y, speed, value))
                a = worlds[1].agents[client]
                a.move = speed
                a.move_value = value
                a.move_to((x, y))
            elif kind < 0.85:
                a_, r = pick(-3.1, 3.1), pick(0.5, 6)
                out.append("crotate %d %r %r %d" % (client, a_, r, value))
                a = worlds[1].agents[client]
                a.rot_value = value
                a.rotate_to(a_, r)
            elif kind < 0.92:
                out.append("cstop %d %d" % (client, value))
                a = worlds[1].agents[client]
                a.move_value = value
                if a.stop or True:
                    a.stop_moving(True)
            else:
                out.append("cstoprot %d %d" % (client, value))
                a = worlds[1].agents[client]
                a.rot_value = value
                a.stop_rotating(True)
        ms = rng.randint(1, 250)
        out.append("frame %d" % ms)
        advance(worlds[0], ms, False)
        advance(worlds[1], ms, True)
        for ident in range(1, 9):
            w = worlds[0] if ident <= 4 else worlds[1]
            a = w.agents[ident]
            x, y = a.point_at(w.time)
            hx, hy = a.heading_at(w.time)
            out.append("expect %d %r %r %r %r" % (ident, x, y, hx, hy))
        for kind, ident, v in worlds[1].notes:
            out.append("note %d %d %d" % (kind, ident, v))
        worlds[1].notes = []
    print("\n".join(out))


if __name__ == "__main__":
    main()
