#!/usr/bin/env python3
"""tools/run on an X display (run under xvfb-run), the world's scripted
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
from worldlib import gamedata, humanoid  # noqa: E402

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
# at least FLASH_PIXELS more of them in the struck one's box than any frame
# before the blows (the aura over the fighter's head is as bright).
FLASH_LEVEL, FLASH_PIXELS = 230, 150
# The striker's box: the share of its pixels that change by more than
# SWING_CHANGE in a channel from the frames before the blows.
SWING_CHANGE, SWING_SHARE = 40, 0.04


def boxes(width, height):
    """The fighter's and the player's boxes (x0, y0, x1, y1) on the window
    as the game camera at rest projects them, a head's width round them."""
    view = gvp.View(width, height)
    fighter = fightmsg.place(gamedata.START, fightmsg.FIGHTER_OFFSET)
    half = humanoid.RADIUS * 1.5
    return {"fighter": gvp.character_box(view, half, 0.0, humanoid.TOP * 1.1, subject=fighter),
            "player": gvp.character_box(view, half, 0.0, humanoid.TOP * 1.1)}


def flash_pixels(picture, box):
    x0, y0, x1, y1 = box
    region = picture[max(y0, 0):max(y1, 0), max(x0, 0):max(x1, 0), :3]
    return int((region.min(axis=2) >= FLASH_LEVEL).sum())


def swing_share(picture, before, box):
    x0, y0, x1, y1 = box
    a = picture[max(y0, 0):max(y1, 0), max(x0, 0):max(x1, 0), :3].astype(int)
    b = before[max(y0, 0):max(y1, 0), max(x0, 0):max(x1, 0), :3].astype(int)
    return float((numpy.abs(a - b).max(axis=2) > SWING_CHANGE).mean()) if a.size else 0.0


def watch_blows(wid, width, height, serve_log, poll):
    """Pictures of the fight from its start to the fighter's death, judged
    as they come: the frames before the first blow, then each later one by
    the blows sent so far. The failures, or none."""
    areas = boxes(width, height)
    # Per blow: its frames' flash counts on the struck and swing shares of
    # the striker. The player is struck first, the fighter once the blow
    # back is sent.
    seen = {"player": [], "fighter": []}
    before = [None, {"player": 0, "fighter": 0}]
    kept = []

    def shot():
        log = rw.read(serve_log)
        picture = rw.screenshot(wid)
        if picture is not None and picture.shape[:2] == (height, width) and "game fight enters" in log:
            if "game fight blow" not in log:
                before[0] = picture
                for who in seen:
                    before[1][who] = max(before[1][who], flash_pixels(picture, areas[who]))
            elif before[0] is not None:
                struck = "fighter" if "game fight blow back" in log else "player"
                striker = "player" if struck == "fighter" else "fighter"
                seen[struck].append((flash_pixels(picture, areas[struck]),
                                     swing_share(picture, before[0], areas[striker])))
                if os.environ.get("TQ_KEEP") and len(kept) < 30:
                    kept.append(picture)
        return "game fight dies" in log
    poll("pictures of the fight until the fighter dies", LIMIT, shot)
    if os.environ.get("TQ_KEEP"):
        for k, p in enumerate(([before[0]] if before[0] is not None else []) + kept):
            numpy.save(os.path.join(os.path.dirname(serve_log), "fight-%02d.npy" % k), p)
    wrong = []
    x0, y0, x1, y1 = areas["fighter"]
    if y1 - y0 < FIGHTER_ROWS * height:
        wrong.append("the fighter stands %d rows tall at the game camera's rest, under %d" %
                     (y1 - y0, FIGHTER_ROWS * height))
    for struck, striker in (("player", "fighter"), ("fighter", "player")):
        flash = max([f for f, _ in seen[struck]] or [0])
        swing = max([w for _, w in seen[struck]] or [0.0])
        base = before[1][struck]
        print("the %s's blows: flash %d pixels on the %s (%d before), its box %.1f%% changed, %d frames" %
              (striker, flash, struck, base, 100 * swing, len(seen[struck])))
        if flash - base < FLASH_PIXELS:
            wrong.append("the %s's blow shows no flash on the %s: %d pixels, %d before" % (striker, struck, flash, base))
        if swing < SWING_SHARE:
            wrong.append("the %s's swing leaves its box %.1f%% changed" % (striker, 100 * swing))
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
