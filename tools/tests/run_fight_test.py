#!/usr/bin/env python3
"""tools/run on an X display (run under tools/xvfb-exec), the world's scripted
fight on its explorable map, where the music weighs the danger (the
harbour is an outpost, where it counts none): logged in with the demo
account and arrived in the world, the test asks for the fight
(fightmsg.py). The music turns to combat once the fighter's blow lands on
the player near it, and back to calm once it lies dead, before it rises
again; the client's log says so ("Agent view: music state ...").

The fight reads at the game camera's rest: the fighter stands tall enough
on the window, each blow's flash shows on the one it strikes and the
striker's figure moves as it swings, judged in both characters' boxes as
the camera projects them.

    run_fight_test.py TQ    TQ: the client program to run

Everything is polled on the logs, never waited for by a fixed time.
TQ_KEEP=1 keeps the run's folder (logs, world).
"""

import os
import re
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_sun_test as rs  # noqa: E402
import run_window_test as rw  # noqa: E402
import gameview_picture as gvp  # noqa: E402

sys.path.insert(0, os.path.join(gvp.SOURCE, "tests", "peers"))
from tqpeer.scripts import fightmsg  # noqa: E402
from worldlib import fightworld, gamedata, humanoid  # noqa: E402

import numpy  # noqa: E402

LIMIT = 240
MUSIC = re.compile(r"Agent view: music state (\d+), ([a-z ]+) \(danger ([0-9.]+)\)")
COMBAT, CALM = 2, 0
# The enter threshold of the music's danger (the fighter's level over the
# player's side's).
ENTER_DANGER = 0.5


def lines_after(log, marker):
    """The music's lines of LOG after the first line holding MARKER (all of
    them without one), with the marker's place."""
    at = log.find(marker)
    return [(m.start(), int(m.group(1)), m.group(2), float(m.group(3))) for m in MUSIC.finditer(log)
            if at >= 0 and m.start() > at]


# The fighter's box on the window is at least this share of its height.
FIGHTER_ROWS = 0.1
# A flash's pixel: the sun's disc the flash shows, lit by the world's sun,
# is near white: every channel at least FLASH_LEVEL. A blow's flash shows
# at least FLASH_PIXELS more of them in the box of its plates on the struck
# one than any frame before the blows (the box leaves out the aura over the
# fighter's head, which is as bright).
FLASH_LEVEL, FLASH_PIXELS = 230, 150
# The striker's box: the share of its pixels that change by more than
# SWING_CHANGE in a channel from the frames before the blows.
SWING_CHANGE, SWING_SHARE = 40, 0.04
# And it keeps moving through its blow: over a blow's frames, the shares of
# the striker's box that change from one frame to the next, the largest
# left out (the turn into its stance), add up to SWING_MOTION at least. A
# striker that only turns and stands shows little more.
SWING_MOTION = 0.12
# The flash glows round its middle and fades out towards the edges of its
# plates: in each corner (a fifth of the plate's box across and down) at
# most FLASH_CORNERS of the pixels are near white. A plate drawn whole, its
# texture's alpha ignored, shows as a white square.
FLASH_CORNERS = 0.3


def boxes(width, height):
    """The fighter's and the player's boxes (x0, y0, x1, y1) on the window
    as the game camera at rest projects them, a head's width round them."""
    view = gvp.View(width, height)
    fighter = fightmsg.place(gamedata.START, fightmsg.FIGHTER_OFFSET)
    half = humanoid.RADIUS * 1.5
    return {"fighter": gvp.character_box(view, half, 0.0, humanoid.TOP * 1.1, subject=fighter),
            "player": gvp.character_box(view, half, 0.0, humanoid.TOP * 1.1)}


def flash_boxes(width, height):
    """The boxes of the hit's plates at the fighter's and the player's chest
    as the game camera at rest projects them."""
    view = gvp.View(width, height)
    fighter = fightmsg.place(gamedata.START, fightmsg.FIGHTER_OFFSET)
    low, high = fightworld.HIT_HEIGHT - fightworld.HIT_HALF, fightworld.HIT_HEIGHT + fightworld.HIT_HALF
    return {"fighter": gvp.character_box(view, fightworld.HIT_HALF, low, high, subject=fighter),
            "player": gvp.character_box(view, fightworld.HIT_HALF, low, high)}


def corner_share(picture, box):
    """The share of near-white pixels in the corners of BOX, the largest of
    the four."""
    x0, y0, x1, y1 = box
    cw, ch = max(1, (x1 - x0) // 5), max(1, (y1 - y0) // 5)
    white = picture[:, :, :3].min(axis=2) >= FLASH_LEVEL
    corners = [white[max(y, 0):max(y + ch, 0), max(x, 0):max(x + cw, 0)]
               for x in (x0, x1 - cw) for y in (y0, y1 - ch)]
    return max(float(c.mean()) if c.size else 0.0 for c in corners)


def flash_pixels(picture, box):
    x0, y0, x1, y1 = box
    region = picture[max(y0, 0):max(y1, 0), max(x0, 0):max(x1, 0), :3]
    return int((region.min(axis=2) >= FLASH_LEVEL).sum())


def swing_share(picture, before, box):
    x0, y0, x1, y1 = box
    a = picture[max(y0, 0):max(y1, 0), max(x0, 0):max(x1, 0), :3].astype(int)
    b = before[max(y0, 0):max(y1, 0), max(x0, 0):max(x1, 0), :3].astype(int)
    return float((numpy.abs(a - b).max(axis=2) > SWING_CHANGE).mean()) if a.size else 0.0


# The fight's steps in the serve log; a blow's step names who it strikes
# and who strikes.
STEP = re.compile(r"game fight ([a-z ]+)")
BLOWS = {"blow": ("player", "fighter"), "blow back": ("fighter", "player")}


def watch_blows(wid, width, height, serve_log, poll):
    """Pictures of the fight from its start to the fighter's death, judged
    as they come: each frame of a blow against the last frame before it,
    the flashes against the frames before the first blow. The failures, or
    none."""
    areas, plates = boxes(width, height), flash_boxes(width, height)
    # Per struck one: the striker's swing share in each frame of its blows;
    # the whitest corner of its plates then; the most flash pixels on it in
    # any frame from the first blow on.
    seen = {"player": [], "fighter": []}
    corners = {"player": 0.0, "fighter": 0.0}
    flashes = {"player": 0, "fighter": 0}
    # The last frame between blows, and the flash counts before any.
    before = [None, {"player": 0, "fighter": 0}]
    # (striker, the blow's place among the steps) -> the changes from frame
    # to frame in the striker's box; the last frame.
    moves, last = {}, [None]
    kept = []

    def shot():
        log = rw.read(serve_log)
        picture = rw.screenshot(wid)
        steps = STEP.findall(log)
        if picture is not None and picture.shape[:2] == (height, width) and "enters" in steps:
            if os.environ.get("TQ_KEEP") and len(kept) < 60:
                kept.append((steps[-1], picture))
            if steps[-1] not in BLOWS:
                before[0] = picture
                # Before either one's first blow: a flash lingers past its
                # step, and on a slow machine the frame after the fighter's
                # blow can show it beside the fighter.
                if not any(step in BLOWS for step in steps):
                    for who in seen:
                        before[1][who] = max(before[1][who], flash_pixels(picture, plates[who]))
            elif before[0] is not None:
                struck, striker = BLOWS[steps[-1]]
                seen[struck].append(swing_share(picture, before[0], areas[striker]))
                corners[struck] = max(corners[struck], corner_share(picture, plates[struck]))
                moves.setdefault((striker, len(steps)), []).append(swing_share(picture, last[0], areas[striker]))
            # A flash on either one comes only from the other's blow: every
            # frame from the first blow on counts, whatever step the server
            # has reached, as a busy machine's client runs behind it.
            if any(step in BLOWS for step in steps):
                for who in seen:
                    flashes[who] = max(flashes[who], flash_pixels(picture, plates[who]))
            last[0] = picture
        return "dies" in steps
    # A struck one's hit flash lasts 0.15 s, one or two frames of a slow
    # build: the pictures come as fast as they can be taken.
    poll("pictures of the fight until the fighter dies", LIMIT, shot, interval=0.0)
    if os.environ.get("TQ_KEEP"):
        for k, (step, p) in enumerate(kept):
            numpy.save(os.path.join(os.path.dirname(serve_log), "fight-%02d-%s.npy" % (k, step.replace(" ", "-"))), p)
    wrong = []
    x0, y0, x1, y1 = areas["fighter"]
    if y1 - y0 < FIGHTER_ROWS * height:
        wrong.append("the fighter stands %d rows tall at the game camera's rest, under %d" %
                     (y1 - y0, FIGHTER_ROWS * height))
    for struck, striker in (("player", "fighter"), ("fighter", "player")):
        flash = flashes[struck]
        swing = max(seen[struck] or [0.0])
        base = before[1][struck]
        print("the %s's blows: flash %d pixels on the %s (%d before, corners %.0f%% white), "
              "its box %.1f%% changed, %d frames" %
              (striker, flash, struck, base, 100 * corners[struck], 100 * swing, len(seen[struck])))
        if flash - base < FLASH_PIXELS:
            wrong.append("the %s's blow shows no flash on the %s: %d pixels, %d before" % (striker, struck, flash, base))
        if corners[struck] > FLASH_CORNERS:
            wrong.append("the flash on the %s shows as a square: %.0f%% of a corner white" %
                         (struck, 100 * corners[struck]))
        if swing < SWING_SHARE:
            wrong.append("the %s's swing leaves its box %.1f%% changed" % (striker, 100 * swing))
        # The stillest of its blows.
        motion = min([sum(m) - max(m) for (who, _), m in moves.items() if who == striker] or [0.0])
        print("the %s's stillest blow: its box %.1f%% changed from frame to frame" % (striker, 100 * motion))
        if motion < SWING_MOTION:
            wrong.append("the %s stands still through a blow: its box %.1f%% changed from frame to frame" %
                         (striker, 100 * motion))
    return wrong


def run(tq, folder):
    # The explorable map, the fight once the test asks.
    os.environ["TQ_RUN_SERVE_ARGS"] = "--explorable --game fight_when=%s" % os.path.join(folder, "fight")
    process = rw.start(tq, folder, [])
    poll = rw.live_poll(process)
    log_path = os.path.join(folder, "logs", "Tq.log")
    serve_log = os.path.join(folder, "logs", "serve.log")
    try:
        wid, width, height = rs.enter_world(process, folder, poll)
        log = rw.read(log_path)
        if MUSIC.search(log):
            rw.fail("the music left calm before the fight: %s" % MUSIC.search(log).group(0))
        open(os.path.join(folder, "fight"), "w").close()
        wrong = watch_blows(wid, width, height, serve_log, poll)
        if wrong:
            rw.fail("; ".join(wrong))
        poll("the combat music after the first blow", LIMIT,
             lambda: any(int(m.group(1)) == COMBAT for m in MUSIC.finditer(rw.read(log_path))))
        dies = "Agent view: character %d dies" % fightmsg.FIGHTER
        poll("the fighter's death", LIMIT, lambda: dies in rw.read(log_path))
        poll("the calm music once the fighter is dead", LIMIT,
             lambda: any(s == CALM for _, s, _, _ in lines_after(rw.read(log_path), dies)))
        log = rw.read(log_path)
        music = [(int(m.group(1)), m.group(2), float(m.group(3))) for m in MUSIC.finditer(log)]
        print("music:", music)
        combat = next(m for m in music if m[0] == COMBAT)
        if combat[2] < ENTER_DANGER:
            rw.fail("the combat music came at danger %.2f, under %.2f" % (combat[2], ENTER_DANGER))
        # Calm comes after the death and before the fighter rises again.
        risen = "Agent view: character %d resurrected" % fightmsg.FIGHTER
        calm = next(at for at, s, _, _ in lines_after(log, dies) if s == CALM)
        if risen in log and log.find(risen) < calm:
            rw.fail("the music turned calm only after the fighter rose again")
        if music[0][0] != COMBAT:
            rw.fail("the music's first change is not to combat: %s" % (music[0],))
    finally:
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
    rw.finish(process, "SIGTERM")


def main(argv):
    return rw.main_in_folder(argv, __doc__, "tq-run-fight-", run)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
