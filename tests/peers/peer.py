#!/usr/bin/env python3
"""Starts a test server: peer.py <script> [name=value ...], the file server
on the twelve loopback addresses: peer.py files [name=value ...], the local
world's servers: peer.py world DIR [--port N] [--log PATH], or checks
the peer's own codecs against the published values: peer.py --selftest."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

if __name__ == "__main__":
    if sys.argv[1:2] == ["--selftest"]:
        from tqpeer import selftest
        sys.exit(selftest.main())
    if "world" in sys.argv[1:]:
        from tqpeer import world
        args = sys.argv[1:]
        args.remove("world")
        sys.exit(world.main(args))
    if "files" in sys.argv[1:]:
        from tqpeer import fileserver
        sys.exit(fileserver.main())
    from tqpeer import server
    sys.exit(server.main())
