#!/usr/bin/env python3
"""tools/run on an X display (run under xvfb-run), the world's scripted
fight on its explorable map, where the music weighs the danger (the
harbour is an outpost, where it counts none): logged in with the demo
account and arrived in the world, the test asks for the fight
(fightmsg.py). The music turns to combat once the fighter's blow lands on
the player near it, and back to calm once it lies dead, before it rises
again; the client's log says so ("Agent view: music state ...").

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


def run(tq, folder):
    # The explorable map, the fight once the test asks.
    os.environ["TQ_RUN_SERVE_ARGS"] = "--explorable --game fight_when=%s" % os.path.join(folder, "fight")
    process = rw.start(tq, folder, [])
    poll = rw.live_poll(process)
    log_path = os.path.join(folder, "logs", "Tq.log")
    serve_log = os.path.join(folder, "logs", "serve.log")
    try:
        rs.enter_world(process, folder, poll)
        log = rw.read(log_path)
        if MUSIC.search(log):
            rw.fail("the music left calm before the fight: %s" % MUSIC.search(log).group(0))
        open(os.path.join(folder, "fight"), "w").close()
        blow = "game fight blow"
        poll("the fighter's first blow", LIMIT, lambda: blow in rw.read(serve_log))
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
