#!/usr/bin/env python3
"""Starts a test server: peer.py <script> [name=value ...], or checks the
peer's own codecs against the published values: peer.py --selftest."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

if __name__ == "__main__":
    if sys.argv[1:2] == ["--selftest"]:
        from tqpeer import selftest
        sys.exit(selftest.main())
    from tqpeer import server
    sys.exit(server.main())
