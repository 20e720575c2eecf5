#!/usr/bin/env python3
"""tools/run on an X display (run under tools/xvfb-exec), the options window in the
world: logged in with the demo account and arrived in the game view, the
options key (O) opens the options window with its heading, its tabs and
the general page's controls; the key closes it again, and a third press
opens it anew. Then the HUD's district selector: a click asks the harbour's
district counts and opens the list, a pick of district 4 asks the travel
question, Yes travels, and the client arrives in district 4.

    run_options_test.py TQ    TQ: the client program to run

Everything is polled on the logs, never waited for by a fixed time.
TQ_KEEP=1 keeps the run's folder (logs).
"""

import os
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import run_chat_test as rc  # noqa: E402
import run_sun_test as rs  # noqa: E402
import run_window_test as rw  # noqa: E402
from worldlib import gameforms  # noqa: E402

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


# The district the world's harbour puts the player in, and the one chosen.
DISTRICT_NOW = "Eastern Marches (English), district 3"
DISTRICT_CHOSEN = "Eastern Marches (English), district 4"
QUESTION = "Travel to the district you chose?"


def click(wid, x, y):
    subprocess.run(["xdotool", "mousemove", "--window", wid, str(x), str(y), "click", "1"], capture_output=True)


def travel_to_district(wid, width, height, folder, poll):
    """The HUD's district selector (kept to the window's right and top
    edges): its list opens once the counts are in, scrolled to the player's
    district, with the next one below it; the question's Yes lies below the
    middle of the screen, left of No."""
    log_path = os.path.join(folder, "logs", "Tq.log")
    serve_path = os.path.join(folder, "logs", "serve.log")
    _, fx, fy, fw, fh, letters, *_ = [row for row in gameforms.HUD if row[0] == "District"][0]
    assert "R" in letters and "T" in letters, letters
    left = width - (gameforms.W - fx)
    poll("the district selector", LIMIT, lambda: frames_showing(log_path, DISTRICT_NOW))
    click(wid, left + fw // 2, fy + fh // 2)
    poll("the district counts", LIMIT,
         lambda: "District: counts of map 12 territory 2 came" in rw.read(log_path))
    poll("the district list", LIMIT, lambda: frames_showing(log_path, DISTRICT_CHOSEN))

    def asked():
        if QUESTION in rw.read(log_path):
            return True
        click(wid, left + fw // 2 - 10, fy + 63)
        return False
    poll("the travel question", LIMIT, asked)

    def travelled():
        if "auth travel 12 district 4 language 0" in rw.read(serve_path):
            return True
        click(wid, width // 2 - 16, height // 2 + 48)
        return False
    poll("the travel to district 4", LIMIT, travelled)
    # The game view comes anew once the travel has brought the client there.
    poll("the client in district 4", LIMIT,
         lambda: rw.read(log_path).count("Game frame: the game view replaces") >= 2)


def run(tq, folder):
    os.environ["TQ_FRAME_TEXTS"] = "1"
    os.environ["XDG_DATA_HOME"] = os.path.join(folder, "data")
    process = rw.start(tq, folder, [])
    poll = rw.live_poll(process)
    log_path = os.path.join(folder, "logs", "Tq.log")
    try:
        wid, width, height = rs.enter_world(process, folder, poll)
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
        rc.key(wid, "o")
        poll("the options window closed again", LIMIT, lambda: rw.read(log_path).count(CLOSES) == 2)
        travel_to_district(wid, width, height, folder, poll)
    finally:
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
    rw.finish(process, "SIGTERM")


def main(argv):
    return rw.main_in_folder(argv, __doc__, "tq-run-options-", run)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
