#!/usr/bin/env python3
"""tools/run on an X display (run under tools/xvfb-exec), the player's road from
the login screen through character select and the loading screen into the
game view and its leave dialog, with the program's dump of the texts its frames show
(TQ_FRAME_TEXTS): every text drawn on the way resolves to a string of the
world's string files (a template's words, its numbers and names filled
in) or to what the player and the world name themselves (the typed e-mail,
the password's mask, the characters' names, the progress bars' own
percentages); no text is a bare number, and
the text cache names no string without a text but those the world leaves
empty on purpose, and every English string file the client asks for is in
the world. Pictures of the login screen, character select, the loading
screen, the game view and the leave dialog are saved with
TQ_PICTURES=FOLDER.

    run_texts_test.py TQ    TQ: the client program to run

Everything is polled, never waited for by a fixed time.
"""

import os
import re
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_login_test as rl  # noqa: E402
import run_window_test as rw  # noqa: E402
from worldlib import content, fightworld, gamedata, roadtexts, writers  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                                "tests", "peers"))
from tqpeer.scripts import guildmsg  # noqa: E402

LIMIT = 240
# Bytes a second of the map's held file: the loading screen stays while it
# comes.
HELD_RATE = 64000
# The dump's lines stop growing for this many polls once a screen is drawn.
SETTLED_POLLS = 15

FRAME_TEXT = re.compile(r"^\S+: Frame text: (\d+) (.*)$", re.M)
NO_TEXT = re.compile(r"Text: string (\d+) of language 0 has no text")


def template_pattern(template):
    """A regular expression of what a string's template shows: its numbers
    filled in, each nested string a group, "%%" a percent sign."""
    out, at = [], 0
    for found in re.finditer(r"%(num|str)\d+%|%%", template):
        out.append(re.escape(template[at:found.start()]))
        token = found.group(0)
        out.append("%" if token == "%%" else r"-?[\d,.]+" if token.startswith("%num") else "(.*?)")
        at = found.end()
    out.append(re.escape(template[at:]))
    return re.compile("".join(out), re.S)


def world_strings():
    """Every string of the world's English files (the game's texts and the
    start-up file's)."""
    return [t for t in list(content.GAME.texts.values()) + list(writers.TEXTS) if t]


# What a nested string may also be: a number or an address (a countdown's
# minutes, the server's address).
FILLED = re.compile(r"[\d.:]*")
# The progress bars' own texts, which they format from their values: a
# percentage, or the current value of the maximum.
PROGRESS = re.compile(r"\d+%|\d+ / \d+")
# Strings nest this deep at most.
NESTING = 3


class Resolver:
    """Tells whether a shown text comes from the world's strings, each
    nested string itself one of them, or from what the player and the world
    name: NAMES (characters, the typed e-mail)."""

    def __init__(self, strings, names, typed=()):
        self.exact = set(strings) | set(names)
        self.templates = [template_pattern(s) for s in set(strings) if "%" in s]
        # What the player types shows letter by letter.
        self.typed = list(typed)

    def resolves(self, text, depth=0):
        if text in self.exact:
            return True
        if depth == 0:
            # A password field shows one mask character per letter typed.
            if text and len(set(text)) == 1 and text[0] in "*\u2022\u25cf":
                return True
            if any(t.startswith(text) for t in self.typed) or PROGRESS.fullmatch(text):
                return True
        if depth >= NESTING:
            return False
        # Lines joined by the line break (itself a string): a tooltip's.
        if "\n" in text and all(self.resolves(line, depth + 1) for line in text.split("\n")):
            return True
        for pattern in self.templates:
            found = pattern.fullmatch(text)
            if found and all(FILLED.fullmatch(part) or self.resolves(part, depth + 1) for part in found.groups()):
                return True
        return False


def shown_texts(log):
    """[(frame id, text)] of the dump's lines, line breaks and backslashes
    restored."""
    out = []
    for frame, escaped in FRAME_TEXT.findall(log):
        out.append((int(frame), re.sub(r"\\(.)", lambda m: "\n" if m.group(1) == "n" else m.group(1), escaped)))
    return out


def unresolved(log, resolver):
    """What is wrong with the texts the log's dump shows: texts that
    resolve to no string, bare numbers; strings the text cache found
    without a text but not empty on purpose."""
    wrong = []
    for frame, text in shown_texts(log):
        if re.fullmatch(r"\s*\d+\s*", text):
            wrong.append("frame %d shows a bare number %r" % (frame, text))
        elif not resolver.resolves(text):
            wrong.append("frame %d shows %r, no string of the world's" % (frame, text))
    for text in sorted({int(t) for t in NO_TEXT.findall(log)} - roadtexts.EMPTY):
        wrong.append("string %d has no text" % text)
    return wrong


def string_files_lacking(serve_log, world):
    """The English string files the client asked the world's file servers
    for that the world does not hold (their strings would never arrive, and
    the text cache would wait for them without a word)."""
    english = {base + content.FILE_ID_OFFSET: n for n, base in enumerate(content.GAME.string_files)}
    with open(os.path.join(world, "listing.txt"), encoding="ascii") as f:
        held = {int(line.split()[0]) for line in f if line.strip()}
    asked = {int(pair.split(":")[0]) for line in serve_log.splitlines() if line.startswith("request ")
             for pair in line.split()[2:]}
    return ["string file %d (strings %d to %d) is not in the world" % (
        file_id, english[file_id] * gamedata.STRINGS_PER_FILE, (english[file_id] + 1) * gamedata.STRINGS_PER_FILE - 1)
        for file_id in sorted(asked) if file_id in english and file_id not in held]


def settle(poll, log_path, what, ready):
    """Polls until READY(log) holds and the dump stopped growing."""
    seen = [None, 0]

    def settled():
        log = rw.read(log_path)
        count = len(FRAME_TEXT.findall(log))
        if not ready(log) or count != seen[0]:
            seen[0], seen[1] = count, 0
            return False
        seen[1] += 1
        return seen[1] >= SETTLED_POLLS
    poll(what, LIMIT, settled)


def picture(wid, name):
    """Saves the window's picture as NAME.png under TQ_PICTURES, when set."""
    folder = os.environ.get("TQ_PICTURES")
    if not folder:
        return
    shot = rw.screenshot(wid)
    if shot is None:
        return
    from PIL import Image
    os.makedirs(folder, exist_ok=True)
    Image.fromarray(shot.astype("uint8")).save(os.path.join(folder, name + ".png"))


def run(tq, folder):
    process = rw.start(tq, folder, [])
    log_path = os.path.join(folder, "logs", "Tq.log")
    poll = rw.live_poll(process)
    try:
        wid, (width, height) = poll("the game window", LIMIT, rw.mapped_window)
        with open(os.path.join(folder, "world", "accounts.txt"), encoding="utf-8") as f:
            email, password, names = f.readline().split(" ", 2)
        names = names.strip().split(",")
        # What the world's players write shows in the chat as they wrote
        # it: the guild's message of the day.
        resolver = Resolver(world_strings(), names + [guildmsg.MOTD_TEXT], [email])

        # The first window the client maps may be gone by now: the device
        # makes its own as it starts. The pointer rests off the dialog.
        rested = [None]

        def login_shown():
            nonlocal wid, width, height
            found = rw.mapped_window_rested(rested)
            if not found:
                return False
            wid, (width, height) = found
            return rw.matches(rw.screenshot(wid), rw.compose(width, height))
        poll("the login screen", LIMIT, login_shown)
        labels = [content.GAME.texts[t] for t in (171, 172, 173)]
        settle(poll, log_path, "the login screen's texts",
               lambda log: all(" %s\n" % t in log for t in labels))
        picture(wid, "login")

        rl.log_in(wid, width, height, email, password)
        settle(poll, log_path, "character select's texts",
               lambda log: all("Character select: lists %s" % n in log for n in names) and
               " %s\n" % content.GAME.texts[451] in log)
        picture(wid, "select")

        x0, y0, x1, y1 = rl.play_button(width, height)
        subprocess.run(["xdotool", "mousemove", "--window", wid, str((x0 + x1) // 2), str((y0 + y1) // 2),
                        "click", "1"], capture_output=True)
        settle(poll, log_path, "the loading screen's texts",
               lambda log: "Game frame: the loading screen opens" in log and
               " %s\n" % gamedata.MAP_NAME in log)
        picture(wid, "loading")
        open(os.path.join(folder, "release"), "w").close()
        settle(poll, log_path, "the game view's texts",
               lambda log: "Game frame: the game view replaces the pregame" in log)
        picture(wid, "map")
        # The quit key asks whether to leave: quit, return to character
        # select, or stay.
        subprocess.run(["xdotool", "key", "--window", wid, "F7"], capture_output=True)
        leave = [content.GAME.texts[t] for t in (1145, 25, 26, 58772)]
        settle(poll, log_path, "the leave dialog's texts", lambda log: all(" %s\n" % t in log for t in leave))
        picture(wid, "leave")

        log = rw.read(log_path)
        if not shown_texts(log):
            rw.fail("the dump holds no text")
        wrong = unresolved(log, resolver) + string_files_lacking(
            rw.read(os.path.join(folder, "logs", "serve.log")), os.path.join(folder, "world"))
        if wrong:
            rw.fail("texts on the road:\n  " + "\n  ".join(wrong))
    finally:
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
    rw.finish(process, "SIGTERM")


def main(argv):
    def run_held(tq, folder):
        os.environ["TQ_FRAME_TEXTS"] = "1"
        # One of the map's files comes slowly and its last piece waits for
        # the test, so the loading screen stays until its texts were read.
        os.environ["TQ_RUN_SERVE_ARGS"] = "--file-rate %d --slow-file %d --release-file %s" % (
            HELD_RATE, fightworld.CHEST_MODEL, os.path.join(folder, "release"))
        run(tq, folder)
    return rw.main_in_folder(argv, __doc__, "tq-run-texts-", run_held)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
