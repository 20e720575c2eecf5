#!/usr/bin/env python3
"""A model of the walking input, written from its description rather than
from the client's code, run against the same small world as
gmwalkfake.h: the player's agent where the script puts it, the camera's
view direction, the ground 1000 units per view unit from the agent under
the cursor (none beyond -1..1), a map from -5000 to 5000.

    gmwalkmodel.py < scripts      prints the requests, one a line

The script's events and the requests' lines are gmwalkfake.h's; a line
"---" ends one script (each starts afresh) and is echoed after its
requests."""

import math
import sys

UNSET = math.inf
MASK32 = 0xFFFFFFFF

AUTO, FWD, BACK, STRAFE_NEG, STRAFE_POS, TURN_POS, TURN_NEG = range(7)
# action -> (key state it sets, key state it clears, action whose keys bring that one back)
PAIRS = {
    173: (FWD, BACK, 172),
    172: (BACK, FWD, 173),
    145: (STRAFE_NEG, STRAFE_POS, 146),
    146: (STRAFE_POS, STRAFE_NEG, 145),
    162: (TURN_POS, TURN_NEG, 163),
    163: (TURN_NEG, TURN_POS, 162),
}
AUTO_RUN, TURN_AROUND = 183, 177
FULL_TURN = 2.0943952


def age(now, then):
    """now - then on the wrapping 32-bit clock, signed."""
    d = (now - then) & MASK32
    return d - (1 << 32) if d & 0x80000000 else d


def unit(x, y):
    n = math.hypot(x, y)
    if not (n > 0) or not math.isfinite(n):
        return 0.0, 0.0
    return x / n, y / n


def num(v):
    if abs(v) < 0.0005:
        v = 0.0
    return "%.3f" % v


class World:
    def __init__(self, out):
        self.out = out
        self.now = 1000
        self.pos = (0.0, 0.0)
        self.view = (1.0, 0.0, 0.25)
        self.look = (1.0, 0.0)
        self.still = True
        self.busy = False
        self.free = False
        self.held = set()

    def view_flat(self):
        return unit(self.view[0], self.view[1])

    def set_look(self, x, y):
        self.look = (x, y)
        self.out.append("look %s %s" % (num(x), num(y)))

    def ray(self, cx, cy):
        if not (abs(cx) <= 1 and abs(cy) <= 1):
            return None
        return (self.pos[0] + cx * 1000, self.pos[1] + cy * 1000, 0)


class Walk:
    def __init__(self, world, out):
        self.w, self.out = world, out
        self.player = 0
        self.double_tap = False
        self.point_move = False
        self.forget()
        self.clear()

    def forget(self):
        self.dest = (UNSET, UNSET)
        self.dest_layer = 0
        self.rotation = 0.0
        self.ramp = 0.0
        self.sent_at = 0
        self.last = (0, 0, 0.0)

    def clear(self):
        self.keys = [0] * 7
        self.pending = [0] * 7
        self.turn_request = False
        self.turn_time = 0
        if getattr(self, "walking", False):
            self.cam(4, 0)
        self.walking = False
        self.cursor = (0.0, 0.0)
        self.buttons = 0
        self.pressed = 0
        if getattr(self, "holding", False):
            self.cam(6, 0)
        self.holding = False
        self.stick = (0.0, 0.0)
        self.steer_at = 0
        if getattr(self, "steering", False):
            self.cam(3, 0)
        self.steering = False

    def cam(self, mode, on):
        self.out.append("cam %d %d" % (mode, on))

    def stamp(self):
        return self.w.now or 1

    # Requests.
    def send_move(self, px, py, dx, dy, distance, forward, strafe, send):
        nx, ny = unit(dx, dy)
        if nx == 0 and ny == 0:
            return
        dest = (px + nx * distance, py + ny * distance)
        if dest == self.dest and self.dest_layer == -1:
            return
        if send:
            self.dest, self.dest_layer = dest, -1
        self.out.append("move %s %s %s %d %d %d" % (num(nx), num(ny), num(distance), forward, strafe, 1 if send else 0))

    def send_turn(self, r):
        if r != self.rotation:
            self.rotation = r
            self.out.append("turn %s" % num(r))

    def stop(self):
        self.dest, self.dest_layer = (UNSET, UNSET), 0
        self.out.append("stop")

    def stop_hold(self):
        self.holding = False
        self.w.set_look(*self.w.view_flat())
        self.cam(6, 0)
        self.stop()

    # Keys.
    def tap(self, state):
        """True for the second press of a double tap."""
        if not self.double_tap:
            return False
        if self.pending[state]:
            return True
        self.pending[state] = 1
        self.out.append("timer %d" % state)
        return False

    def untap(self, state):
        self.pending[state] = 0
        self.out.append("kill %d" % state)

    def key_down(self, action):
        k = self.keys
        if action == 173 and self.tap(FWD):
            self.untap(FWD)
            k[FWD] = k[BACK] = 0
            k[AUTO] = 1
        elif action == 172 and self.tap(BACK):
            self.turn_around()
        elif action in PAIRS:
            on, off, _ = PAIRS[action]
            k[on], k[off] = 1, 0
            if action in (172, 173):
                k[AUTO] = 0
        elif action == AUTO_RUN:
            k[AUTO] = 0 if k[AUTO] else 1
            k[FWD] = k[BACK] = 0
        elif action == TURN_AROUND:
            self.turn_around()
        else:
            return
        self.point_move = False

    def key_up(self, action):
        if action in PAIRS:
            off, other, other_action = PAIRS[action]
            self.keys[off] = 0
            if other_action in self.w.held:
                self.keys[other] = 1

    def turn_around(self):
        if self.pending[BACK]:
            self.untap(BACK)
        if self.buttons & 7:
            return
        self.turn_request = True
        self.turn_time = self.stamp()

    # Mouse and stick.
    def click(self, cx, cy):
        self.point_move = True
        self.keys[AUTO] = 0
        self.update(0.0)
        self.point_move = False
        self.buttons |= 1
        self.cursor = (cx, cy)
        self.pressed = self.stamp()
        self.keys[AUTO] = 0
        self.turn_request, self.turn_time = False, 0
        hit = self.w.ray(cx, cy)
        if hit is None:
            return
        self.out.append("cursor %s %s" % (num(hit[0]), num(hit[1])))
        self.click_move(hit[0], hit[1], hit[2])

    def click_move(self, x, y, layer):
        if (x, y) == self.dest and layer == self.dest_layer:
            return
        self.dest, self.dest_layer = (x, y), layer
        if -5000 <= x <= 5000 and -5000 <= y <= 5000:
            self.out.append("point %s %s %d" % (num(x), num(y), layer))

    def move_to(self, x, y, layer):
        if not self.player:
            return
        self.point_move = True
        self.keys[AUTO] = 0
        self.update(0.0)
        self.click_move(x, y, layer)

    def elsewhere(self):
        self.point_move = False
        self.buttons |= 1
        self.cursor = (0.0, 0.0)
        self.pressed = 0
        self.turn_request, self.turn_time = False, 0
        self.keys[AUTO] = 0

    def mouse(self, x, y):
        if not (math.isfinite(x) and math.isfinite(y)):
            return
        if (x - self.cursor[0]) ** 2 + (y - self.cursor[1]) ** 2 < 0.001:
            return
        self.cursor = (x, y)
        if self.buttons & 1:
            if not self.pressed:
                self.pressed = self.stamp()
            self.point_move = False
            self.keys[AUTO] = 0

    def set_buttons(self, mask, force):
        self.buttons = (self.buttons & 1) | (mask & 6)
        if force:
            self.point_move = False
        elif self.point_move:
            return
        if mask & 6 and self.holding:
            self.stop_hold()

    def primary_up(self):
        self.buttons &= ~1
        self.cursor = (0.0, 0.0)
        self.pressed = 0
        if not self.point_move and self.holding:
            self.stop_hold()

    def steer(self, x, y):
        self.point_move = False
        self.stick = (x, y) if math.isfinite(x) and math.isfinite(y) else (0.0, 0.0)

    def stop_keys(self):
        self.point_move = True
        self.keys[AUTO] = 0
        self.update(0.0)

    # The frame.
    def update(self, dt):
        if not self.player:
            return
        w = self.w
        px, py = w.pos
        look = w.look
        p = self.point_move
        now = w.now
        moving = False
        # 2. hold-to-walk
        if (self.buttons & 7) == 1 and self.pressed:
            held = age(now, self.pressed)
            if held >= 750 or (self.holding and held >= 100):
                hit = None if p else w.ray(*self.cursor)
                if hit is not None:
                    self.send_move(px, py, hit[0] - px, hit[1] - py, 768.0, 1, 0, True)
                if not self.holding:
                    self.cam(6, 1)
                self.holding = True
                self.pressed = now or 1
        # 3. turn around
        elif self.turn_request:
            self.turn_request = False
            dx, dy = w.view_flat()
            self.send_turn(0.0)
            self.send_move(px, py, -dx, -dy, 2.0, 1, 0, True)
            w.set_look(-dx, -dy)
        # 4. the stick
        elif self.steering or self.stick != (0.0, 0.0):
            live = self.stick != (0.0, 0.0)
            if not p and live and (not self.steer_at or age(now, self.steer_at) >= 16):
                vx, vy = w.view_flat()
                yaw = math.atan2(vy, vx) - math.pi / 2 + math.atan2(self.stick[1], self.stick[0])
                mx, my = math.cos(yaw), math.sin(yaw)
                drift = self.drift(px, py, (mx, my))
                since = age(now, self.sent_at)
                if not self.steer_at or not self.known() or self.renew(px, py, drift, since):
                    self.send_move(px, py, mx, my, 768.0, 1, 0, True)
                    self.sent_at = now
                elif since >= 50 and drift >= 0.0003:
                    self.send_move(px, py, mx, my, 768.0, 1, 0, False)
                self.steer_at = now or 1
            if not self.steering:
                self.cam(3, 1)
                self.steering = True
            elif not live:
                w.set_look(*w.view_flat())
                self.cam(3, 0)
                self.stop()
                self.steering = False
                self.steer_at = 0
        # 5. keys
        else:
            result = self.keys_step(px, py, look, p, dt, now)
            if result is None:
                if not self.turn_time:
                    return
            else:
                moving = result
        # 6. walking mode
        if self.turn_time:
            if age(now, self.turn_time) >= 500:
                self.turn_time = 0
            else:
                moving = True
        if moving and not self.walking:
            self.cam(4, 1)
        elif not moving and self.walking:
            self.cam(4, 0)
        self.walking = moving

    # The renewal rule of a standing request, keys and stick alike.
    def known(self):
        return math.isfinite(self.dest[0]) and math.isfinite(self.dest[1])

    def drift(self, px, py, m):
        if not self.known():
            return 0.0
        ux, uy = unit(self.dest[0] - px, self.dest[1] - py)
        return (m[0] - ux) ** 2 + (m[1] - uy) ** 2

    def renew(self, px, py, drift, since):
        near = self.known() and (self.dest[0] - px) ** 2 + (self.dest[1] - py) ** 2 < 65536
        return near or (drift >= 0.0003 and since >= 500) or (drift >= 0.268 and since >= 250)

    def keys_step(self, px, py, look, p, dt, now):
        w, k = self.w, self.keys
        mouse_steer = bool(self.buttons & 4) and not w.free
        f = 1 if (k[AUTO] or k[FWD] or (self.buttons & 5) == 5) else 0
        if k[BACK]:
            f -= 1
        s = k[STRAFE_POS] - k[STRAFE_NEG]
        t = 0.0
        if mouse_steer:
            s += k[TURN_NEG] - k[TURN_POS]
        elif f or s or (w.still and not w.busy):
            t = float(k[TURN_POS] - k[TURN_NEG])
        lf, ls, lt = self.last
        if not f and not s and t == 0 and not lf and not ls and lt == 0:
            return None
        if t != 0 and lt == 0:
            self.out.append("noteturn")
        moving = bool(f or s or t != 0)
        if not p and (f or s) and not self.walking and not w.free:
            look = w.view_flat()
            w.set_look(*look)
        if t == 0:
            self.ramp = 0.0
        elif not f and not s:
            self.ramp = UNSET
        else:
            r = self.ramp
            t *= 0.425 if r < 0.5 else 0.565 if r < 0.75 else 0.752 if r < 1.0 else 1.0
            self.ramp = r + dt
        if not p and t != 0:
            a = math.atan2(look[1], look[0]) + t * dt * FULL_TURN
            look = (math.cos(a), math.sin(a))
            w.set_look(*look)
        ahead = (look[0] * f, look[1] * f)
        aside = (look[1] * s, -look[0] * s)
        if f == 0:
            m = aside
        elif s == 0:
            m = ahead
        elif f > 0:
            m = unit(2 * ahead[0] + aside[0], 2 * ahead[1] + aside[1])
        else:
            m = unit(ahead[0] + aside[0], ahead[1] + aside[1])
        if not p:
            turn_changed = t != self.rotation
            since = age(now, self.sent_at)
            drift = self.drift(px, py, m)
            resend = f != lf or s != ls or (lt != 0 and t == 0)
            if not resend and not f and not s:
                self.send_turn(t)
            elif not resend:
                resend = turn_changed or self.renew(px, py, drift, since)
            if resend:
                if turn_changed:
                    self.send_turn(t)
                if not f and not s:
                    self.stop()
                else:
                    self.send_move(px, py, m[0], m[1], 768.0, f, s, True)
            elif (f or s) and since >= 50 and drift >= 0.0003:
                self.send_move(px, py, m[0], m[1], 768.0, f, s, False)
            if turn_changed or resend:
                self.sent_at = now
        self.last = (f, s, t)
        return moving


def run(lines):
    out = []
    world = World(out)
    walk = Walk(world, out)
    walk.player = 7
    for line in lines:
        word = line.split()
        if not word:
            continue
        op, args = word[0], word[1:]
        if op == "down":
            world.held.add(int(args[0]))
            walk.key_down(int(args[0]))
        elif op == "up":
            world.held.discard(int(args[0]))
            walk.key_up(int(args[0]))
        elif op == "frame":
            world.now = (world.now + int(args[0])) & MASK32
            walk.update(int(args[0]) / 1000.0)
        elif op == "clock":
            world.now = int(args[0])
        elif op == "pos":
            world.pos = (float(args[0]), float(args[1]))
        elif op == "view":
            world.view = tuple(float(a) for a in args)
        elif op in ("still", "busy", "free"):
            setattr(world, op, args[0] != "0")
        elif op == "click":
            walk.click(float(args[0]), float(args[1]))
        elif op == "elsewhere":
            walk.elsewhere()
        elif op == "mouse":
            walk.mouse(float(args[0]), float(args[1]))
        elif op == "buttons":
            walk.set_buttons(int(args[0]), args[1] != "0")
        elif op == "primaryup":
            walk.primary_up()
        elif op == "steer":
            walk.steer(float(args[0]), float(args[1]))
        elif op == "stopkeys":
            walk.stop_keys()
        elif op == "stopauto":
            walk.keys[AUTO] = 0
        elif op == "tap":
            if walk.double_tap:
                walk.pending[int(args[0])] = 0
        elif op == "doubletap":
            walk.double_tap = args[0] != "0"
            if not walk.double_tap:
                for state in range(7):
                    if walk.pending[state]:
                        walk.untap(state)
        elif op == "reset":
            if walk.walking:
                walk.cam(4, 0)
            if walk.holding:
                walk.cam(6, 0)
            if walk.steering:
                walk.cam(3, 0)
            walk = Walk(world, out)
            walk.player = 7
        elif op == "moveto":
            walk.move_to(float(args[0]), float(args[1]), int(args[2]))
        else:
            out.append("bad event: " + line)
    return out


def main():
    script = []
    for line in sys.stdin.read().splitlines():
        if line == "---":
            for request in run(script):
                print(request)
            print("---")
            script = []
        else:
            script.append(line)
    for request in run(script):
        print(request)


if __name__ == "__main__":
    main()
