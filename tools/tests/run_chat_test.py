#!/usr/bin/env python3
"""tools/run on an X display (run under tools/xvfb-exec), the chat's round trip in
the world: logged in with the demo account and arrived in the game view,
Enter opens the chat, a typed line goes to the game server with Enter
(which logs it, chatmsg.py) and comes back into the chat's log, and a
whisper to the account's second character (the double quote on an empty
line opens the whisper tab, whose name line takes the name) is answered by
it. The program's
dump of the texts its frames show (TQ_FRAME_TEXTS) holds the line and the
answer; the server's log holds what was sent. Then, with more lines than
the log's height holds, the state button opens the chat's filters: the
log's scroll bar shows along its left edge, the wheel away from the player
moves the lines down (older ones come into sight) and the wheel back
brings the newest lines to the bottom again.

    run_chat_test.py TQ    TQ: the client program to run

Everything is polled on the logs, never waited for by a fixed time.
TQ_KEEP=1 keeps the run's folder (logs, world).
"""

import os
import signal

import numpy
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_sun_test as rs  # noqa: E402
import run_window_test as rw  # noqa: E402
import gameview_picture as gvp  # noqa: E402

sys.path.insert(0, os.path.join(gvp.SOURCE, "tests", "peers"))
from tqpeer.scripts import chatmsg  # noqa: E402
sys.path.insert(0, os.path.join(gvp.SOURCE, "tools"))
from worldlib import chatforms, gameforms  # noqa: E402

LIMIT = 240
# The tags a player writes show as text.
LINE = "hello from the <b>harbour</b>"
WHISPER = "are you there"
# More lines than the log's height holds.
SCROLL_LINES = 20
# Lines of a few shapes: moved by whole lines, the log's text changes in
# more than the numbers.
SCROLL_TAILS = ["", " WW", " W", " WWW"]


def scroll_line(n):
    return "harbour line %02d%s" % (n, SCROLL_TAILS[n % len(SCROLL_TAILS)])


# The lines in sight while nothing moves are drawn the same to the pixel:
# moved by a line, the numbers alone change more than MOVED of the text's
# pixels; back, less than BACK differ.
MOVED = 0.03
BACK = 0.01
# The scroll bar's width on the log's left edge.
BAR_WIDTH = 16
# A text pixel: bright in every channel (the lines are white or light grey).
TEXT_LEVEL = 200


def frame_texts(log):
    """The texts the frames showed, from the program's dump."""
    return [line.split("Frame text: ", 1)[1] for line in log.splitlines() if "Frame text: " in line]


def shown(log_path, text):
    return any(text in t for t in frame_texts(rw.read(log_path)))


def key(wid, name):
    subprocess.run(["xdotool", "key", "--window", wid, name], capture_output=True)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "30", text], capture_output=True)


def send(wid, text):
    """Enter opens the chat, the text goes in, Enter sends it."""
    key(wid, "Return")
    type_text(text)
    key(wid, "Return")


def whisper(wid, name, text):
    """As a player whispers: Enter opens the chat, the double quote on the
    empty line turns to the whisper tab and its name, Enter goes on to the
    message, Enter sends it."""
    key(wid, "Return")
    type_text('"')
    type_text(name)
    key(wid, "Return")
    type_text(text)
    key(wid, "Return")


def form_rect(form, name):
    for entry in form:
        if entry[0] == name:
            return entry[1:5]
    raise AssertionError("no %s on the form" % name)


def chat_rects(width, height):
    """The log's and the state button's rectangles in the window: the chat
    is anchored left and bottom on the game view's form."""
    screen_h = gameforms.SCREEN[1]
    x, y, w, h = form_rect(gameforms.HUD, "Chat")
    left, top = x, height - (screen_h - y)
    common = [f for name, _, f in chatforms.FORMS if name == "GmChat"][0]
    lx, ly, lw, lh = form_rect(common, "Log")
    bx, by, bw, bh = form_rect(common, "BtnStateSwitch")
    return (left + lx, top + ly, left + lx + lw, top + ly + lh), (left + bx + bw // 2, top + by + bh // 2)


def text_mask(picture, rect):
    """Where the lines' text is within the rectangle, right of the bar."""
    x0, y0, x1, y1 = rect
    region = picture[y0:y1, x0 + BAR_WIDTH + 4:x1]
    return (region >= TEXT_LEVEL).all(axis=2)


def keep(folder, name, picture):
    """With TQ_KEEP set, the picture is kept in the run's folder."""
    if os.environ.get("TQ_KEEP") and picture is not None:
        numpy.save(os.path.join(folder, name), picture)


def scrolled(wid, rect, poll, what, start, moved, folder, name):
    """Polls the log's text until it moved away from start's (moved) or came
    back to it (not moved); the text mask polled last."""
    base = text_mask(start, rect)
    count = max(int(base.sum()), 1)
    seen = [None]

    def check():
        picture = rw.screenshot(wid)
        if picture is None:
            return False
        keep(folder, name, picture)
        seen[0] = text_mask(picture, rect)
        changed = int((seen[0] != base).sum()) / count
        print("%s: %.2f of the text's pixels differ" % (what, changed))
        return changed > MOVED if moved else changed < BACK
    poll(what, LIMIT, check)
    return seen[0]


def scroll_log(wid, width, height, folder, log_path, poll, me):
    """More lines than fit; the filters open; the bar and the wheel. The
    lines go on the whisper tab the whisper left chosen, each answered."""
    for n in range(SCROLL_LINES):
        send(wid, scroll_line(n))
    # The answer to the last comes after its Enter closed the chat.
    last = chatmsg.ANSWER % (me, scroll_line(SCROLL_LINES - 1))
    poll("the last line's answer in the chat", LIMIT, lambda: shown(log_path, last))
    log_rect, button = chat_rects(width, height)
    x0, y0, x1, y1 = log_rect
    closed = rw.screenshot(wid)
    keep(folder, "chat-closed.npy", closed)
    if closed is None or not text_mask(closed, log_rect).any():
        rw.fail("the log shows no lines")
    subprocess.run(["xdotool", "mousemove", "--window", wid, str(button[0]), str(button[1]), "click", "1"],
                   capture_output=True)
    poll("the filters shown", LIMIT, lambda: shown(log_path, chatforms.TEXTS[716]))

    last_text = [None]

    def bar_shown():
        picture = rw.screenshot(wid)
        if picture is None:
            return False
        strip_open = picture[y0:y1, x0:x0 + BAR_WIDTH].astype(int)
        strip_closed = closed[y0:y1, x0:x0 + BAR_WIDTH].astype(int)
        # The bar's art along the whole edge, where the lines' first letters
        # and the world showed.
        rows = (abs(strip_open - strip_closed).sum(axis=(1, 2)) > 0).mean()
        print("the bar: %.2f of the edge's rows changed" % rows)
        # The lines at rest, as two pictures in a row show them: the picture
        # the wheel's way back is held to.
        text = text_mask(picture, log_rect)
        settled = last_text[0] is not None and (text == last_text[0]).all()
        last_text[0] = text
        return [picture] if rows > 0.8 and settled else None
    opened = poll("the log's scroll bar", LIMIT, bar_shown)[0]
    keep(folder, "chat-open.npy", opened)
    subprocess.run(["xdotool", "mousemove", "--window", wid, str((x0 + x1) // 2), str((y0 + y1) // 2)],
                   capture_output=True)
    for _ in range(3):
        subprocess.run(["xdotool", "click", "4"], capture_output=True)
    scrolled(wid, log_rect, poll, "the wheel scrolls the log up", opened, True, folder, "chat-wheel-up.npy")
    for _ in range(6):
        subprocess.run(["xdotool", "click", "5"], capture_output=True)
    scrolled(wid, log_rect, poll, "the wheel brings the newest lines back", opened, False, folder,
             "chat-wheel-down.npy")


def run(tq, folder):
    os.environ["TQ_FRAME_TEXTS"] = "1"
    process = rw.start(tq, folder, [])
    poll = rw.live_poll(process)
    log_path = os.path.join(folder, "logs", "Tq.log")
    serve_log = os.path.join(folder, "logs", "serve.log")
    with open(os.path.join(folder, "world", "accounts.txt"), encoding="utf-8") as f:
        names = f.readline().rstrip("\n").split(" ", 2)[2]
    # The demo account's characters, the first played.
    me, other = [n.strip() for n in names.split(",")][:2]
    try:
        wid, width, height = rs.enter_world(process, folder, poll)
        subprocess.run(["xdotool", "windowactivate", "--sync", wid], capture_output=True)
        subprocess.run(["xdotool", "windowfocus", "--sync", wid], capture_output=True)
        if shown(log_path, LINE):
            rw.fail("the line shows before it was sent")
        send(wid, LINE)
        sent = "chat 3 %s" % LINE
        poll("the line at the game server", LIMIT, lambda: sent in rw.read(serve_log))
        poll("the line back in the chat", LIMIT, lambda: shown(log_path, LINE))
        whisper(wid, other, WHISPER)
        poll("the whisper at the game server", LIMIT,
             lambda: "whisper %s %s" % (other, WHISPER) in rw.read(serve_log))
        answer = chatmsg.ANSWER % (me, WHISPER)
        poll("the answer in the chat", LIMIT, lambda: shown(log_path, answer))
        texts = frame_texts(rw.read(log_path))
        print("chat texts:", [t for t in texts if LINE in t or answer in t or me in t or other in t][:8])
        if not any(me in t for t in texts):
            rw.fail("the line's sender is not shown")
        scroll_log(wid, width, height, folder, log_path, poll, me)
    finally:
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
    rw.finish(process, "SIGTERM")


def main(argv):
    return rw.main_in_folder(argv, __doc__, "tq-run-chat-", run)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
