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
    "engine/map/terrain/fake/trnfake.cpp": ['"engine/map/terrain/fake/trnfake.h"', '"engine/map/mapterrain.h"'],
    "engine/map/tests/facade/mapquery_test.cpp": ['"engine/map/terrain/fake/trnfake.h"'],
    "agentview/tests/avview_test.cpp": ['"engine/map/terrain/fake/trnfake.h"'],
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
    "engine/map/mapquery.cpp": (['"engine/map/terrain/fake/trnfake.h"'], {"standin"}),
    "engine/map/zones/znapi.cpp": (['"engine/map/terrain/fake/trnfake.h"'], {"standin"}),
    "agentview/avview.cpp": (['"engine/map/terrain/fake/trnfake.h"'], {"standin"}),
}

# The map's CMakeLists.txt files: its library on the terrain's own, its tests
# and the stand-in's own folder linking the stand-in.
CLEAN_CMAKE = {
    "engine/map/CMakeLists.txt": """# tqmap
set(TQMAP_DEPS tqrtl)
list(APPEND TQMAP_DEPS tqterrain tqsight)  # not tqtrnfake
tq_module(tqmap SUBDIRS props DEPS ${TQMAP_DEPS})
target_link_libraries(${target} PRIVATE tqtrnfake)
""",
    "engine/map/tests/CMakeLists.txt": "tq_test(map_tests MODULE tqmap LIBS tqtrnfake)\n",
    "engine/map/terrain/fake/CMakeLists.txt": "tq_module(tqtrnfake DEPS tqterrain tqmap)\n",
    "agentview/tests/CMakeLists.txt": "tq_test(agentview_tests MODULE tqagentview LIBS tqtrnfake)\n",
}

# Each way the map's library could link the stand-in, and the line flagged.
PLANTED_CMAKE = [
    ("set(TQMAP_DEPS tqrtl)\nlist(APPEND TQMAP_DEPS tqtrnfake tqterrain)\ntq_module(tqmap DEPS ${TQMAP_DEPS})\n", 2),
    ("set(TQMAP_DEPS tqrtl tqtrnfake)\ntq_module(tqmap DEPS ${TQMAP_DEPS})\n", 1),
    ("# tqmap\ntq_module(tqmap SUBDIRS props\n  DEPS tqrtl $<TARGET_NAME:tqgr>\n  tqtrnfake)\n", 2),
    ("tq_module(tqmap DEPS tqrtl)\ntarget_link_libraries(tqmap PUBLIC tqtrnfake)\n", 2),
]

# Any other production library linking the stand-in (which installs itself)
# would put the program on it.
PLANTED_ELSEWHERE_CMAKE = {
    "agentview/CMakeLists.txt": ("tq_module(tqagentview DEPS tqrtl tqmap tqtrnfake)\n", 1),
    "main/CMakeLists.txt": ("add_executable(Tq main.cpp)\nadd_library(tqmain STATIC main.cpp)\n"
                            "target_link_libraries(tqmain PRIVATE tqtrnfake)\n", 3),
}


def write_tree(root, files):
    for path, includes in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write("// fixture\n")
            for include in includes:
                f.write("#include %s\n" % include)


def write_files(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)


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

    def test_no_production_library_links_the_terrain_stand_in(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, CLEAN)
            write_files(root, CLEAN_CMAKE)
            status, out = run(root)
            self.assertEqual(status, 0, out)
            for text, line in PLANTED_CMAKE:
                write_files(root, {"engine/map/CMakeLists.txt": text})
                self.assertEqual([(p, n, rule) for p, n, rule, _ in checklayers.check(root)],
                                 [("engine/map/CMakeLists.txt", line, "standin")], text)
            write_files(root, CLEAN_CMAKE)
            for path, (text, line) in PLANTED_ELSEWHERE_CMAKE.items():
                write_files(root, {path: text})
                self.assertEqual([(p, n, rule) for p, n, rule, _ in checklayers.check(root)],
                                 [(path, line, "standin")], text)
                os.remove(os.path.join(root, path))

    def test_one_violation_is_enough(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, CLEAN)
            write_tree(root, {"engine/frame/frameui.cpp": ['"ui/uiroot.h"']})
            status, out = run(root)
            self.assertEqual(status, 1)
            self.assertIn("engine/frame/frameui.cpp:2: layer: engine includes ui (ui/uiroot.h)", out)


if __name__ == "__main__":
    unittest.main()
