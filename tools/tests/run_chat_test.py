#!/usr/bin/env python3
"""tools/run on an X display (run under xvfb-run), the chat's round trip in
the world: logged in with the demo account and arrived in the game view,
Enter opens the chat, a typed line goes to the game server with Enter
(which logs it, chatmsg.py) and comes back into the chat's log, and a
whisper to the account's second character (the double quote on an empty
line opens the whisper tab, whose name line takes the name) is answered by
it. The program's
dump of the texts its frames show (TQ_FRAME_TEXTS) holds the line and the
answer; the server's log holds what was sent.

    run_chat_test.py TQ    TQ: the client program to run

Everything is polled on the logs, never waited for by a fixed time.
TQ_KEEP=1 keeps the run's folder (logs, world).
"""

import os
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_sun_test as rs  # noqa: E402
import run_window_test as rw  # noqa: E402
import gameview_picture as gvp  # noqa: E402

sys.path.insert(0, os.path.join(gvp.SOURCE, "tests", "peers"))
from tqpeer.scripts import chatmsg  # noqa: E402

LIMIT = 240
# The tags a player writes show as text.
LINE = "hello from the <b>harbour</b>"
WHISPER = "are you there"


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
        wid, _, _ = rs.enter_world(process, folder, poll)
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
    finally:
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
    rw.finish(process, "SIGTERM")


def main(argv):
    return rw.main_in_folder(argv, __doc__, "tq-run-chat-", run)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
