#!/usr/bin/env python3
"""tools/run on an X display (run under tools/xvfb-exec), the demo character
dealing with the harbour warden, whom the world holds still in front of it
(the game option warden_still=1): a double click on the warden talks to it
(the game server's log: "vendor <agent>"), and its merchant service opens
the vendor dialog on its buy page, with the page's texts, the player's
gold and the goods' names among the texts its frames show
(TQ_FRAME_TEXTS=1); a double click on one of the warden's goods in the
dialog's list buys one at the price the server asks (its log: "deal <item>
1 <gold>"), and the gold the page shows drops by that price. The warden's
Sell tab then shows the player's inventory; a double click on the good
just bought sells it back at its value (the server's log: "sold <item> 1
<gold>", the server having checked the deal), and the gold shown rises by
that.

    run_vendor_test.py TQ    TQ: the client program to run

What the run shows is polled on the logs, never waited for by a fixed time;
only the pairs of clicks are spaced by the double-click time.
TQ_KEEP=1 keeps the run's folder (logs, world).
"""

import os
import re
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_sun_test as rs  # noqa: E402
import run_window_test as rw  # noqa: E402
import gameview_picture as gvp  # noqa: E402

sys.path.insert(0, os.path.join(gvp.SOURCE, "tests", "peers"))
from tqpeer.scripts import agents, saymsg  # noqa: E402
from worldlib import gameforms, gamedata, humanoid  # noqa: E402

LIMIT = 240
FRAME_TEXT = re.compile(r"Frame text: (\d+) (.*)")
DEAL = re.compile(r"deal (\d+) (\d+) (\d+)")
SOLD = re.compile(r"sold (\d+) (\d+) (\d+)")
# The game view's line for a double click on an agent.
DOUBLE_CLICKED = "Game view: agent %d selected (flags 0x3)" % gamedata.MERCHANT
TALKED = "vendor %d" % gamedata.MERCHANT
# The vendor dialog, centred on the window; its list of goods runs down the
# left of its page below the tabs. The double clicks go down the list's
# middle from below the title bar, far from the close button at the bottom
# right.
FORMS = {name: controls for name, _, controls in gameforms.FORMS}
VENDOR = next((w, h) for name, _, _, w, h, *_ in FORMS["GmView-Vendor"] if name == "Vendor")
LIST = next((x, w) for name, x, _, w, *_ in FORMS["VnBuy"] if name == "ListItems")
ROW_STEP = 12
# The time in which SDL takes two clicks for a double click: the client
# reads its events between frames, which Mesa's software rasteriser draws
# slowly on a busy machine.
DOUBLE_CLICK_MS = 1500


def xdo(*args):
    subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True)


def double_click(wid, x, y):
    """Two clicks that the client takes for a double click however slowly it
    draws (DOUBLE_CLICK_MS), then a rest as long, so that the next pair
    makes a double click of its own."""
    xdo("mousemove", "--window", wid, int(x), int(y), "click", "--repeat", 2, "--delay", 20, 1)
    time.sleep(DOUBLE_CLICK_MS / 1000 + 0.2)


def texts(log):
    return [(int(m.group(1)), m.group(2)) for m in FRAME_TEXT.finditer(log)]


def run(tq, folder):
    os.environ["TQ_FRAME_TEXTS"] = "1"
    os.environ["SDL_MOUSE_DOUBLE_CLICK_TIME"] = str(DOUBLE_CLICK_MS)
    # The passer that walks in front of the demo character stays away.
    os.environ["TQ_RUN_SERVE_ARGS"] = "--explorable --game warden_still=1 --game pass_when=%s" % os.path.join(
        folder, "no-passer")
    process = rw.start(tq, folder, [])
    poll = rw.live_poll(process)
    log_path = os.path.join(folder, "logs", "Tq.log")
    serve_log = os.path.join(folder, "logs", "serve.log")
    try:
        wid, width, height = rs.enter_world(process, folder, poll)
        # The warden's middle as the game camera at rest shows it.
        warden = (gamedata.START[0] + agents.WARDEN_STILL_AT[0], gamedata.START[1] + agents.WARDEN_STILL_AT[1])
        x0, y0, x1, y1 = gvp.character_box(gvp.View(width, height), humanoid.RADIUS, humanoid.TOP * 0.3,
                                           humanoid.TOP * 0.6, subject=warden)

        def talked():
            if TALKED not in rw.read(serve_log):
                double_click(wid, (x0 + x1) // 2, (y0 + y1) // 2)
            return TALKED in rw.read(serve_log)
        poll("the warden's services after a double click on it", LIMIT, talked)
        if DOUBLE_CLICKED not in rw.read(log_path):
            rw.fail("the warden was talked to without the game view's double click")

        # The page's buy and close buttons, its help, the player's gold and
        # the names of the warden's goods, each like an item of the demo
        # character's (a single page shows no tab).
        names = {item[0]: item[3] for item in gamedata.ITEMS}
        wanted = {gameforms.TEXTS[n] for n in (964, 965, 967, 1043)} | {str(gamedata.GOLD)}
        wanted |= {names[like] for _, like, _, _ in saymsg.VENDOR_STOCK}

        def page_shown():
            return wanted <= {text for _, text in texts(rw.read(log_path))}
        poll("the vendor dialog's buy page", LIMIT, page_shown)

        # Down the list until a good is bought.
        left, top = (width - VENDOR[0]) // 2, (height - VENDOR[1]) // 2
        column = left + LIST[0] + LIST[1] // 2
        rows = list(range(top + 24, top + VENDOR[1] // 2, ROW_STEP))
        tried = [0]

        def bought():
            if not DEAL.search(rw.read(serve_log)):
                double_click(wid, column, rows[tried[0] % len(rows)])
                tried[0] += 1
            return DEAL.search(rw.read(serve_log))
        deal = poll("a purchase from the warden's list", LIMIT, bought)
        item, count, paid = (int(v) for v in deal.groups())
        stock = {i: value for i, _, value, _ in saymsg.VENDOR_STOCK}
        if item not in stock or count != 1 or paid != saymsg.unit_price(stock[item]):
            rw.fail("the deal %s: not one of the warden's goods at its price" % deal.group(0))
        if "deal refused" in rw.read(serve_log):
            rw.fail("the server refused a deal: %s" % rw.read(serve_log).split("deal refused", 1)[1][:60])
        poll("the page's gold after the deal", LIMIT,
             lambda: any(text == str(gamedata.GOLD - paid) for _, text in texts(rw.read(log_path))))
        print("server:", deal.group(0))

        # The Sell tab: somewhere along the tab row at the dialog's top,
        # found by the sell page's help showing.
        sell_help = gameforms.TEXTS[1046]
        tabs = [(left + x, top + y) for y in range(4, 64, 8) for x in range(24, 260, 36)]
        tab_tried = [0]

        def sell_page():
            if sell_help not in {text for _, text in texts(rw.read(log_path))}:
                x, y = tabs[tab_tried[0] % len(tabs)]
                tab_tried[0] += 1
                xdo("mousemove", "--window", wid, x, y, "click", 1)
                time.sleep(0.3)
            return sell_help in {text for _, text in texts(rw.read(log_path))}
        poll("the warden's sell page after a click on its tab", LIMIT, sell_page)

        # Down the inventory until the good just bought is sold: a double
        # click on an entry selects it and sells it (the satchel's own
        # things are worth nothing and cannot be sold).
        sell_rows = list(range(top + 40, top + 40 + 220, ROW_STEP))
        sold_tried = [0]

        def sold():
            if not SOLD.search(rw.read(serve_log)):
                double_click(wid, column, sell_rows[sold_tried[0] % len(sell_rows)])
                sold_tried[0] += 1
            return SOLD.search(rw.read(serve_log))
        sale = poll("a sale to the warden from the inventory", LIMIT, sold)
        if "sale refused" in rw.read(serve_log):
            rw.fail("the server refused a sale: %s" % rw.read(serve_log).split("sale refused", 1)[1][:60])
        sold_item, sold_count, got = (int(v) for v in sale.groups())
        if sold_count != 1 or got != stock[item]:
            rw.fail("the sale %s: not the good bought, at its value %d" % (sale.group(0), stock[item]))
        poll("the gold after the sale", LIMIT,
             lambda: any(text == str(gamedata.GOLD - paid + got) for _, text in texts(rw.read(log_path))))
        print("server:", sale.group(0))
    finally:
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
    rw.finish(process, "SIGTERM")


def main(argv):
    return rw.main_in_folder(argv, __doc__, "tq-run-vendor-", run)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
