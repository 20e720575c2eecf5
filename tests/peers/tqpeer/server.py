"""The test server's command line: listens on 127.0.0.1 at a free port,
prints "PORT <n>", runs one script per accepted connection and exits 0
when every script succeeded, 1 when one failed, 2 on a time-out. With
--parallel the connections run side by side; with --no-listen the port is
held without listening (connects are refused) until the time-out; --port N
listens at that port instead of a free one (beside a file server that took
it on its own addresses)."""

import argparse
import importlib
import pkgutil
import random
import signal
import socket
import sys
import threading
import time
import traceback

from . import scripts as scripts_package
from .scripts import SCRIPTS
from .session import Session


def load_scripts():
    for info in pkgutil.iter_modules(scripts_package.__path__):
        importlib.import_module("%s.%s" % (scripts_package.__name__, info.name))


def parse_options(pairs):
    options = {}
    for pair in pairs or []:
        key, _, value = pair.partition("=")
        options[key] = value
    return options


def exit_after(seconds):
    """Ends the peer with status 2 once the seconds have passed."""
    def expire(*_):
        sys.stderr.write("peer: timed out\n")
        sys.stderr.flush()
        sys.exit(2)
    signal.signal(signal.SIGALRM, expire)
    signal.setitimer(signal.ITIMER_REAL, seconds)


def main(argv=None):
    load_scripts()
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("script", choices=sorted(SCRIPTS))
    parser.add_argument("options", nargs="*", help="name=value pairs for the script")
    parser.add_argument("--timeout", type=float, default=20.0, help="seconds for the whole run")
    parser.add_argument("--connections", type=int, default=1)
    parser.add_argument("--seed", type=int, default=None, help="seeds the server's random values")
    parser.add_argument("--parallel", action="store_true", help="runs the connections side by side")
    parser.add_argument("--no-listen", action="store_true", help="holds the port without listening")
    parser.add_argument("--port", type=int, default=0, help="the port to listen at (default: a free one)")
    args = parser.parse_intermixed_args(argv)
    exit_after(args.timeout)

    func, channel = SCRIPTS[args.script]
    options = parse_options(args.options)
    rng = random.Random(args.seed)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    if args.no_listen:
        print("PORT %d" % listener.getsockname()[1], flush=True)
        while True:
            time.sleep(3600)
    listener.listen(4)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    failures = []

    def run(conn):
        try:
            func(Session(conn, channel, rng), options)
        except Exception:
            traceback.print_exc()
            failures.append(1)
        finally:
            conn.close()

    threads = []
    for _ in range(args.connections):
        conn, _ = listener.accept()
        if args.parallel:
            thread = threading.Thread(target=run, args=(conn,), daemon=True)
            thread.start()
            threads.append(thread)
        else:
            run(conn)
    listener.close()
    for thread in threads:
        thread.join()
    return 1 if failures else 0
