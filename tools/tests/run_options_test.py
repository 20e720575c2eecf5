#!/usr/bin/env python3
"""tools/run on an X display (run under tools/xvfb-exec), the options window in the
world: logged in with the demo account and arrived in the game view, the
options key (O) opens the options window with its heading, its tabs and
the general page's controls; the key closes it again, and a third press
opens it anew.

    run_options_test.py TQ    TQ: the client program to run

Everything is polled on the logs, never waited for by a fixed time.
TQ_KEEP=1 keeps the run's folder (logs).
"""

import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_chat_test as rc  # noqa: E402
import run_sun_test as rs  # noqa: E402
import run_window_test as rw  # noqa: E402

LIMIT = 240
HEADING = "General options"
OPENS = "User interface: the options window opens"
CLOSES = "User interface: the options window closes"
# What the window and its general page show, from the world's texts.
SHOWN = ["Build 37,125 of Tarnhollow", "General", "Graphics", "Sound", "Keys", "Customize", HEADING,
         "Language", "Spoken language", "Chat filter", "Clock", "Floating text size", "Lock the compass to north",
         "Double tap walks",
         # Texts near the top of the id range show too.
         "Camera field of view", "Camera turning speed"]


def frames_showing(log_path, text):
    """The frames that showed exactly this text."""
    return {t.split(" ", 1)[0] for t in rc.frame_texts(rw.read(log_path)) if t.split(" ", 1)[1:] == [text]}


def run(tq, folder):
    os.environ["TQ_FRAME_TEXTS"] = "1"
    os.environ["XDG_DATA_HOME"] = os.path.join(folder, "data")
    process = rw.start(tq, folder, [])
    poll = rw.live_poll(process)
    log_path = os.path.join(folder, "logs", "Tq.log")
    try:
        wid, _, _ = rs.enter_world(process, folder, poll)
        if frames_showing(log_path, HEADING):
            rw.fail("the options window shows before the key")
        rc.key(wid, "o")
        poll("the options window opened", LIMIT, lambda: rw.read(log_path).count(OPENS) == 1)
        for text in SHOWN:
            poll("the options window's %r" % text, LIMIT, lambda: frames_showing(log_path, text))
        rc.key(wid, "o")
        poll("the options window closed", LIMIT, lambda: rw.read(log_path).count(CLOSES) == 1)
        rc.key(wid, "o")
        poll("the options window opened again", LIMIT, lambda: rw.read(log_path).count(OPENS) == 2)
    finally:
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
    rw.finish(process, "SIGTERM")


def main(argv):
    return rw.main_in_folder(argv, __doc__, "tq-run-options-", run)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
