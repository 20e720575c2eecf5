#!/usr/bin/env python3
"""Tests of tools/checklayers.py: a small tree of includes that keep the rules
passes; the same tree with planted violations fails on each of them."""

import contextlib
import importlib.util
import io
import os
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SPEC = importlib.util.spec_from_file_location("checklayers", os.path.join(HERE, "..", "checklayers.py"))
checklayers = importlib.util.module_from_spec(SPEC)
SPEC.loader.exec_module(checklayers)

# Files whose includes keep the rules.
CLEAN = {
    "base/rtl/mem.cpp": ['"base/rtl/mem.h"', '"base/os/oslock.h"', '"base/os/exe/exeheap.h"', "<cstdio>", "<mutex>"],
    "base/rtl/exe/exefile.h": ['"base/os/exe/exeio.h"'],
    "base/compress/cmpapi.cpp": ['"base/rtl/byteio.h"'],
    "base/os/oswindow.cpp": ["<unistd.h>", '"platform/window/api/platwindowapi.h"', '"base/rtl/str.h"'],
    "base/os/exe/exeio.cpp": ['"base/os/exe/w9x/w9xapi.h"', "<sys/stat.h>"],
    "base/os/exe/w9x/w9xfile.cpp": ['"base/os/exe/w9x/w9xthread.h"', "<fcntl.h>"],
    "platform/crash/crash.cpp": ['"platform/crash/crash.h"', "<signal.h>", "<dlfcn.h>"],
    "platform/window/platwindow.cpp": ["<SDL.h>", '"platform/window/api/platwindowapi.h"'],
    "engine/event/evtapi.cpp": ['"engine/event/evtint.h"', '"base/os/exe/exeio.h"'],
    "engine/event/tests/evt_test.cpp": ['"engine/event/evtint.h"', "<pthread.h>", '"tests/support/testlog.h"'],
    "engine/sound/snddevice.cpp": ['"platform/sound/mixer.h"'],
    "net/msg/msgconn.cpp": ['"engine/event/evtapi.h"', '"char/charapi.h"'],
    "char/charapi.cpp": ['"net/msg/msg.h"', '"engine/text/text.h"'],
    "ui/uiroot.cpp": ['"char/charapi.h"', '"engine/frame/frame.h"'],
    "main/maincli.cpp": ['"ui/uiroot.h"', '"platform/window/platwindow.h"'],
    "base/rtl/tests/mem_test.cpp": ["<unistd.h>", '"engine/event/evtint.h"', '"base/os/ossysteminfo.h"'],
    "base/rtl/bench/mem_bench.cpp": ["<sys/time.h>"],
    "base/rtl/fuzz/strconv_fuzz.cpp": ["<unistd.h>"],
    "tests/support/testdisplay.cpp": ["<spawn.h>", "<sys/wait.h>"],
}

# Each planted file and the rules it must break.
PLANTED = {
    "base/rtl/thread.cpp": (["<pthread.h>"], {"host"}),
    "engine/event/evtwindow.cpp": (["<SDL.h>"], {"host"}),
    "char/charsave.cpp": (["<unistd.h>"], {"host"}),
    "engine/frame/frameui.cpp": (['"ui/uiroot.h"'], {"layer"}),
    "net/msg/msgui.cpp": (['"ui/uiroot.h"'], {"layer"}),
    "item/itemui.cpp": (['"ui/uiroot.h"'], {"layer"}),
    "engine/text/textnet.cpp": (['"net/msg/msg.h"'], {"layer"}),
    "engine/agent/agentchar.cpp": (['"char/charapi.h"'], {"layer"}),
    "base/rtl/rtlevent.cpp": (['"engine/event/evtapi.h"'], {"layer"}),
    "base/services/servicesreg.cpp": (['"platform/registry/registry.h"'], {"layer"}),
    "engine/text/textwindow.cpp": (['"platform/window/platwindow.h"'], {"layer"}),
    "platform/crash/crashlog.cpp": (['"base/rtl/log.h"'], {"layer"}),
    "platform/registry/regevent.cpp": (['"engine/event/evtapi.h"'], {"layer"}),
    "base/rtl/rtltest.cpp": (['"base/rtl/tests/archivefake.h"'], {"layer"}),
    "base/rtl/rtlinfo.cpp": (['"base/os/ossysteminfo.h"'], {"reach"}),
    "base/compress/cmplock.cpp": (['"base/os/oslock.h"'], {"reach"}),
    "engine/services/partevent.cpp": (['"engine/event/evtint.h"'], {"private"}),
    "base/os/osevent.cpp": (['"engine/event/evtint.h"'], {"layer", "private"}),
    "base/os/exe/exesocket.cpp": (['"base/os/exe/w9x/w9xsocket.h"'], {"private"}),
    "base/rtl/exe/exeapi.cpp": (['"base/os/exe/w9x/w9xapi.h"'], {"private", "reach"}),
    "base/rtl/rtlbare.cpp": (['"mem.h"'], {"path"}),
    "newfolder/newmodule.cpp": (['"base/rtl/mem.h"'], {"folder"}),
}


def write_tree(root, files):
    for path, includes in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write("// fixture\n")
            for include in includes:
                f.write("#include %s\n" % include)


def run(root):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        status = checklayers.main(["checklayers.py", root])
    return status, out.getvalue()


class CheckLayers(unittest.TestCase):
    def test_clean_tree_passes(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, CLEAN)
            # Build folders and tools hold no code of the program.
            write_tree(root, {"build/asan/x.cpp": ["<SDL.h>"], "tools/x.cpp": ["<SDL.h>"]})
            status, out = run(root)
            self.assertEqual(status, 0, out)
            self.assertEqual(out, "")

    def test_each_planted_violation_fails(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, CLEAN)
            write_tree(root, {path: includes for path, (includes, _) in PLANTED.items()})
            found = {}
            for path, line, rule, _ in checklayers.check(root):
                self.assertIn(path, PLANTED, "a clean file was flagged: %s:%d %s" % (path, line, rule))
                found.setdefault(path, set()).add(rule)
            for path, (_, rules) in PLANTED.items():
                self.assertEqual(found.get(path, set()), rules, path)
            status, out = run(root)
            self.assertEqual(status, 1)
            self.assertIn("base/rtl/thread.cpp:2: host: <pthread.h> outside base/os and platform/", out)

    def test_one_violation_is_enough(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, CLEAN)
            write_tree(root, {"engine/frame/frameui.cpp": ['"ui/uiroot.h"']})
            status, out = run(root)
            self.assertEqual(status, 1)
            self.assertIn("engine/frame/frameui.cpp:2: layer: engine includes ui (ui/uiroot.h)", out)


if __name__ == "__main__":
    unittest.main()
