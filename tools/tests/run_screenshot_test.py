#!/usr/bin/env python3
"""tools/run on an X display (run under tools/xvfb-exec), a screenshot in the world:
logged in with the demo account and arrived in the game view, the Print
Screen key writes the next free name of the user's "Screens" folder (one
earlier screenshot, tq004.jpg, is there already: the new one is tq005.jpg),
says so in the chat, and the JPEG shows what the window shows: the key is
pressed once the camera has come to rest (two of xwd's pictures of the
window alike), and ImageMagick's PSNR between the JPEG and the last of them
is at least PSNR_LEAST dB (what still moves is a passer and the chat's new
line; a black, garbled or mirrored picture stays below 20 dB).

    run_screenshot_test.py TQ    TQ: the client program to run

Everything is polled on the files and logs, never waited for by a fixed
time. TQ_KEEP=1 keeps the run's folder (logs, pictures).
"""

import os
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_chat_test as rc  # noqa: E402
import run_sun_test as rs  # noqa: E402
import run_window_test as rw  # noqa: E402

LIMIT = 240
PSNR_LEAST = 26.0
# Two pictures this alike (mean difference per channel) are the camera at
# rest.
REST = 0.5
SAVED = "Screenshot saved to "


def psnr(jpeg, xwd, folder):
    """ImageMagick's PSNR of the two pictures, in dB."""
    png = os.path.join(folder, "window.png")
    subprocess.run(["convert", "xwd:" + xwd, png], check=True, capture_output=True)
    out = subprocess.run(["compare", "-metric", "PSNR", jpeg, png, "null:"], capture_output=True, text=True)
    value = out.stderr.strip().split()[0] if out.stderr.strip() else ""
    if value in ("inf", "1.#INF"):
        return 99.0
    try:
        return float(value)
    except ValueError:
        rw.fail("compare gave no PSNR: %r %r" % (out.stdout, out.stderr))


def run(tq, folder):
    os.environ["TQ_FRAME_TEXTS"] = "1"
    data = os.path.join(folder, "data")
    os.environ["XDG_DATA_HOME"] = data
    # The user's data folder is the product's in the system's data folder.
    screens = os.path.join(data, "Tarnhollow", "Screens")
    os.makedirs(screens)
    with open(os.path.join(screens, "tq004.jpg"), "wb") as f:
        f.write(b"an earlier picture")
    process = rw.start(tq, folder, [])
    poll = rw.live_poll(process)
    log_path = os.path.join(folder, "logs", "Tq.log")
    try:
        wid, width, height = rs.enter_world(process, folder, poll)
        if rc.shown(log_path, SAVED):
            rw.fail("a screenshot is said before the key")
        subprocess.run(["xdotool", "windowactivate", "--sync", wid], capture_output=True)
        subprocess.run(["xdotool", "windowfocus", "--sync", wid], capture_output=True)
        xwd = os.path.join(folder, "window.xwd")
        last = [None]

        def at_rest():
            with open(xwd, "wb") as f:
                f.write(subprocess.run(["xwd", "-silent", "-id", wid], capture_output=True).stdout)
            picture, before = rw.screenshot(wid), last[0]
            last[0] = picture
            return picture is not None and before is not None and abs(picture - before).mean() < REST
        poll("the camera at rest", LIMIT, at_rest)
        rc.key(wid, "Print")
        shot = os.path.join(screens, "tq005.jpg")
        poll("the screenshot's line in the chat", LIMIT, lambda: rc.shown(log_path, SAVED))
        if not os.path.isfile(shot):
            rw.fail("no %s; the folder holds %s" % (shot, sorted(os.listdir(screens))))
        if not any(shot in t for t in rc.frame_texts(rw.read(log_path))):
            rw.fail("the chat's line does not name %s" % shot)
        size = subprocess.run(["identify", "-format", "%w %h", shot], capture_output=True, text=True).stdout
        if size.split() != [str(width), str(height)]:
            rw.fail("the screenshot is %s, the window %d x %d" % (size, width, height))
        value = psnr(shot, xwd, folder)
        print("screenshot %s: PSNR %.1f dB against the window" % (os.path.basename(shot), value))
        if value < PSNR_LEAST:
            rw.fail("the screenshot is not the window's picture: %.1f dB" % value)
    finally:
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
    rw.finish(process, "SIGTERM")


def main(argv):
    return rw.main_in_folder(argv, __doc__, "tq-run-screenshot-", run)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
