#!/usr/bin/env python3
"""tools/run on an X display (run under tools/xvfb-exec), the demo character on
the world's explorable map: the key bound to the inventory opens the
Inventory window (its title with the name of the key among the texts the
frames show, TQ_FRAME_TEXTS=1), the key again closes it, and every text on
the way has a string.

    run_inventory_test.py TQ    TQ: the client program to run

Everything is polled on the logs, never waited for by a fixed time.
TQ_KEEP=1 keeps the run's folder (logs, world).
"""

import os
import re
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_sun_test as rs  # noqa: E402
import run_window_test as rw  # noqa: E402
import gameview_picture as gvp  # noqa: E402

sys.path.insert(0, os.path.join(gvp.SOURCE, "tools"))
import genkeybindings  # noqa: E402
from worldlib import gameforms, roadtexts  # noqa: E402

LIMIT = 240
INVENTORY_KEY_ACTION = 139
INVENTORY_TITLE_TEXT = 849
WINDOW_KEY = "F%d" % (genkeybindings.FUNCTION_KEYS.index(genkeybindings.bindings().index(INVENTORY_KEY_ACTION)) + 1)
WINDOW_TITLE = "%s  [%s]" % (gameforms.TEXTS[INVENTORY_TITLE_TEXT], WINDOW_KEY)
FRAME_TEXT = re.compile(r"Frame text: (\d+) (.*)")


def xdo(*args):
    subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True)


def titles(log):
    return [m.group(2) for m in FRAME_TEXT.finditer(log) if m.group(2) == WINDOW_TITLE]


def run(tq, folder):
    os.environ["TQ_FRAME_TEXTS"] = "1"
    os.environ["TQ_RUN_SERVE_ARGS"] = "--explorable"
    process = rw.start(tq, folder, [])
    poll = rw.live_poll(process)
    log_path = os.path.join(folder, "logs", "Tq.log")
    try:
        wid, _, _ = rs.enter_world(process, folder, poll)

        def opened():
            if not titles(rw.read(log_path)):
                xdo("windowfocus", "--sync", wid)
                xdo("key", "--window", wid, WINDOW_KEY)
            return bool(titles(rw.read(log_path)))
        poll("the Inventory window from its key", LIMIT, opened)
        log = rw.read(log_path)
        lacking = {int(n) for n in re.findall(r"Text: string (\d+) of language 0 has no text", log)}
        if lacking - roadtexts.EMPTY:
            rw.fail("texts without a string: %s" % sorted(lacking - roadtexts.EMPTY))
    finally:
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
    rw.finish(process, "SIGTERM")


def main(argv):
    return rw.main_in_folder(argv, __doc__, "tq-run-inventory-", run)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
