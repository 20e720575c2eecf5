#!/usr/bin/env python3
"""tools/run on an X display (run under tools/xvfb-exec), the demo character at
the storage keeper, whom the world holds
still in front of it (the game option keeper_still=1): a double click on
the keeper talks to it (the game server's log: "storage open"), and the
storage window opens with its title and its Deposit and Withdraw buttons
among the texts its frames show (TQ_FRAME_TEXTS=1).

    run_storage_test.py TQ    TQ: the client program to run

What the run shows is polled on the logs, never waited for by a fixed time;
only the pairs of clicks are spaced by the double-click time.
TQ_KEEP=1 keeps the run's folder (logs, world).
"""

import os
import re
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_sun_test as rs  # noqa: E402
import run_vendor_test as rv  # noqa: E402
import run_window_test as rw  # noqa: E402
import gameview_picture as gvp  # noqa: E402

sys.path.insert(0, os.path.join(gvp.SOURCE, "tests", "peers"))
from tqpeer.scripts import agents, storagemsg  # noqa: E402
from worldlib import gameforms, gamedata, humanoid  # noqa: E402

LIMIT = 240
FRAME_TEXT = re.compile(r"Frame text: (\d+) (.*)")
DOUBLE_CLICKED = "Game view: agent %d selected (flags 0x3)" % storagemsg.KEEPER
OPENED = "storage open"
# The window's title, and its buttons.
WANTED = {gameforms.TEXTS[n] for n in (796, 799)}
TITLE = gameforms.TEXTS[795]


def run(tq, folder):
    os.environ["TQ_FRAME_TEXTS"] = "1"
    os.environ["SDL_MOUSE_DOUBLE_CLICK_TIME"] = str(rv.DOUBLE_CLICK_MS)
    # The passer that walks in front of the demo character stays away.
    os.environ["TQ_RUN_SERVE_ARGS"] = "--explorable --game keeper_still=1 --game pass_when=%s" % os.path.join(
        folder, "no-passer")
    process = rw.start(tq, folder, [])
    poll = rw.live_poll(process)
    log_path = os.path.join(folder, "logs", "Tq.log")
    serve_log = os.path.join(folder, "logs", "serve.log")
    try:
        wid, width, height = rs.enter_world(process, folder, poll)
        keeper = (gamedata.START[0] + agents.KEEPER_STILL_AT[0], gamedata.START[1] + agents.KEEPER_STILL_AT[1])
        x0, y0, x1, y1 = gvp.character_box(gvp.View(width, height), humanoid.RADIUS, humanoid.TOP * 0.3,
                                           humanoid.TOP * 0.6, subject=keeper)

        def talked():
            if OPENED not in rw.read(serve_log):
                rv.double_click(wid, (x0 + x1) // 2, (y0 + y1) // 2)
            return OPENED in rw.read(serve_log)
        poll("the keeper's storage after a double click on it", LIMIT, talked)
        if DOUBLE_CLICKED not in rw.read(log_path):
            rw.fail("the keeper was talked to without the game view's double click")

        def shown():
            texts = {text for _, text in rv.texts(rw.read(log_path))}
            return WANTED <= texts and any(text.startswith(TITLE) for text in texts)
        poll("the storage window's title and buttons", LIMIT, shown)
        if "Storage: the inventory has no storage bags" in rw.read(log_path):
            rw.fail("the server's storage bags did not reach the window")
    finally:
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
    rw.finish(process, "SIGTERM")


def main(argv):
    return rw.main_in_folder(argv, __doc__, "tq-run-storage-", run)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
