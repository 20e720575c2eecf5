#!/usr/bin/env python3
"""Checks the include directions of the code base.

Usage: tools/checklayers.py [ROOT]   (default: the repository holding this script)

Reads every C and C++ file below ROOT (build folders, tools/ and hidden
folders left out) and prints one line per include that breaks a rule:

  host      a host header (<SDL*.h>, <GL/...>, <pthread.h>, <unistd.h>,
            <sys/...> ...) outside base/os and platform/ production code;
  layer     an include against the direction base <- engine <- net/game <- ui
            <- main, or into platform/ from outside its users;
  reach     a header outside the short list that a folder may reach in
            another (base/rtl into base/os);
  private   a module's private *int.h, or a back end's header, from outside
            its folder;
  path      a project header included by a bare name instead of its path
            from the top;
  folder    a top-level folder the layer table does not know;
  standin   production code reaching a stand-in that only tests may use:
            an include of the stand-in's headers, or a library linking the
            stand-in's (its CMakeLists.txt).

Test code (tests/, bench/ and fuzz/ folders, tests/support) may use host
headers and include across layers; the build's per-module include folders
already limit what it sees. Exit status 1 when anything was found.

The rules are the tables below: a new module's top-level folder goes into
LAYERS, an engine module that stands on a platform service into
PLATFORM_USERS, a new back end behind an operation table into BACK_ENDS.
"""

import os
import re
import sys

# Top-level folders (or deeper prefixes; the longest match wins) and their
# layers.
LAYERS = {
    "base/": "base",
    "param/": "base",
    "platform/": "platform",
    "engine/": "engine",
    "lang/": "engine",
    "agentview/": "game",
    "composite/": "game",
    "net/": "net",
    "download/": "net",
    "alert/": "net",
    "const/": "game",
    # The preference store talks to the frame system, the network layer and
    # the character client.
    "pref/": "game",
    "char/": "game",
    "account/": "game",
    "item/": "game",
    "mission/": "game",
    "gadget/": "game",
    "party/": "game",
    "guild/": "game",
    "friend/": "game",
    "trade/": "game",
    "chat/": "game",
    "comm/": "game",
    "cinematic/": "game",
    "ui/": "ui",
    "main/": "main",
    "tests/": "tests",
}

# The layers each layer's production code may include.
MAY_INCLUDE = {
    "base": {"base"},
    "engine": {"base", "engine"},
    "net": {"base", "engine", "net", "game"},
    "game": {"base", "engine", "net", "game"},
    "ui": {"base", "engine", "net", "game", "ui"},
    "main": {"base", "engine", "net", "game", "ui", "platform", "main"},
    "platform": {"platform"},
}

# Production code outside platform/ that may include platform/ headers: the
# operating-system layer and the engine modules that stand on a platform
# service (graphics back end, sound devices).
PLATFORM_USERS = ("base/os/", "engine/gr/dx9/", "engine/gr/img/", "engine/sound/", "net/gamelib/", "main/")

# Folders that may reach into another folder only through the listed headers.
REACH = [
    (
        "base/rtl/",
        "base/os/",
        {
            "base/os/oscmd.h",
            "base/os/oscpu.h",
            "base/os/oslock.h",
            "base/os/ospath.h",
            "base/os/osstr.h",
            "base/os/exe/exeheap.h",
            "base/os/exe/exeio.h",
            "base/os/exe/exetime.h",
            "base/os/exe/errdump/ederror.h",
        },
    ),
    ("base/compress/", "base/os/", set()),
    ("base/crypt/", "base/os/", set()),
]

# Back ends behind an operation table: their headers are for the back end
# itself and for the one file that builds the default table.
BACK_ENDS = {
    "base/os/exe/w9x/": {"base/os/exe/exeio.cpp"},
}

# Stand-ins only tests may reach: (the stand-in's folder, its library, the
# folder whose production code and libraries must do without it; "" for the
# whole tree). The terrain's stand-in installs itself in whatever links it:
# a production library linking it would put the program on it.
STAND_INS = [
    ("engine/map/terrain/fake/", "tqtrnfake", ""),
]

HOST_HEADERS = re.compile(
    r"^(SDL[^/]*\.h|SDL2/.*|GL/.*|GLES\d*/.*|EGL/.*|X11/.*|xcb/.*|wayland-.*|pthread\.h|unistd\.h|sys/.*"
    r"|dlfcn\.h|signal\.h|fcntl\.h|poll\.h|spawn\.h|link\.h|elf\.h|ucontext\.h|unwind\.h|execinfo\.h"
    r"|semaphore\.h|sched\.h|netdb\.h|netinet/.*|arpa/.*|net/.*|ifaddrs\.h|dirent\.h|pwd\.h|grp\.h"
    r"|glob\.h|fnmatch\.h|termios\.h|langinfo\.h|iconv\.h|malloc\.h|cpuid\.h|linux/.*|asm/.*|syslog\.h"
    r"|utime\.h|mqueue\.h|wordexp\.h|libgen\.h|strings\.h|alsa/.*|pulse/.*|ft2build\.h|freetype/.*)$"
)
HOST_FOLDERS = ("base/os/", "platform/")

SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp")
SKIPPED_TOP = ("build", "tools", "cmake")
TEST_FOLDERS = {"tests", "bench", "fuzz"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def layer_of(path):
    best = None
    for prefix, layer in LAYERS.items():
        if path.startswith(prefix) and (best is None or len(prefix) > len(best[0])):
            best = (prefix, layer)
    return best[1] if best else None


def is_test_code(path):
    return bool(TEST_FOLDERS.intersection(path.split("/")[:-1]))


def check_include(path, angle, target):
    """The problems of one include of a file (paths relative to the root)."""
    problems = []
    test = is_test_code(path)
    if angle:
        if HOST_HEADERS.match(target) and not test and not path.startswith(HOST_FOLDERS):
            problems.append(("host", "<%s> outside base/os and platform/" % target))
        return problems
    if "/" not in target:
        problems.append(("path", '"%s" is not a path from the top' % target))
        return problems
    if test:
        return problems
    if is_test_code(target):
        problems.append(("layer", "production code includes the test helper %s" % target))
        return problems
    mine = layer_of(path)
    theirs = layer_of(target)
    if theirs == "platform" and not path.startswith("platform/"):
        if not path.startswith(PLATFORM_USERS):
            problems.append(("layer", "%s reaches platform/ (%s)" % (mine, target)))
    elif mine in MAY_INCLUDE and theirs is not None and theirs not in MAY_INCLUDE[mine]:
        problems.append(("layer", "%s includes %s (%s)" % (mine, theirs, target)))
    for source, into, allowed in REACH:
        if path.startswith(source) and target.startswith(into) and target not in allowed:
            problems.append(("reach", "%s may reach %s only through its named headers, not %s" % (source, into, target)))
    for standin, _, guarded in STAND_INS:
        if path.startswith(guarded) and not path.startswith(standin) and target.startswith(standin):
            problems.append(("standin", "production code includes the stand-in's %s" % target))
    name = target.rsplit("/", 1)[-1]
    folder = target.rsplit("/", 1)[0] + "/"
    if name.endswith("int.h") and not path.startswith(folder):
        problems.append(("private", "%s is private to %s" % (target, folder)))
    for back_end, builders in BACK_ENDS.items():
        if target.startswith(back_end) and not path.startswith(back_end) and path not in builders:
            problems.append(("private", "%s belongs to the back end %s" % (target, back_end)))
    return problems


def source_files(root):
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root).replace(os.sep, "/")
        top = rel.split("/")[0]
        if rel == ".":
            dirs[:] = sorted(d for d in dirs if not d.startswith(".") and not d.startswith(SKIPPED_TOP))
        else:
            dirs[:] = sorted(d for d in dirs if not d.startswith("."))
        if top.startswith(SKIPPED_TOP):
            continue
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield (name if rel == "." else rel + "/" + name)


# A CMake command and its arguments (one level of nested parentheses).
COMMAND = re.compile(r"([A-Za-z_]\w*)\s*\(((?:[^()]|\([^()]*\))*)\)")


def check_cmake(path, text):
    """The stand-in links of one production CMakeLists.txt."""
    problems = []
    text = re.sub(r"#[^\n]*", "", text)
    libraries = set()
    for m in COMMAND.finditer(text):
        if m.group(1) in ("tq_module", "add_library") and m.group(2).split():
            libraries.add(m.group(2).split()[0])
    for standin, library, guarded in STAND_INS:
        if not path.startswith(guarded) or path.startswith(standin):
            continue
        for m in COMMAND.finditer(text):
            name, args = m.group(1), m.group(2).split()
            if library not in args:
                continue
            if name == "list" and len(args) > 1 and args[0] == "APPEND":
                variable = args[1]
            else:
                variable = args[0] if args else ""
            links = (name in ("tq_module", "add_library") or
                     (name in ("set", "list") and variable.endswith("_DEPS")) or
                     (name == "target_link_libraries" and variable in libraries))
            if links:
                line = text.count("\n", 0, m.start()) + 1
                folder = path.rsplit("/", 1)[0] if "/" in path else "."
                problems.append((path, line, "standin", "%s's library links the stand-in %s" % (folder, library)))
    return problems


def cmake_files(root):
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root).replace(os.sep, "/")
        dirs[:] = sorted(d for d in dirs if not d.startswith(".") and not (rel == "." and d.startswith(SKIPPED_TOP)))
        if "CMakeLists.txt" in files and not TEST_FOLDERS.intersection(rel.split("/")):
            yield "CMakeLists.txt" if rel == "." else rel + "/CMakeLists.txt"


def check(root):
    problems = []
    for path in cmake_files(root):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            problems.extend(check_cmake(path, f.read()))
    for path in source_files(root):
        if layer_of(path) is None:
            problems.append((path, 0, "folder", "%s is in no layer of tools/checklayers.py" % path.split("/")[0]))
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, text in enumerate(f, 1):
                m = INCLUDE.match(text)
                if m:
                    for rule, message in check_include(path, m.group(1) == "<", m.group(2)):
                        problems.append((path, number, rule, message))
    return problems


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    problems = check(root)
    for path, number, rule, message in problems:
        print("%s:%d: %s: %s" % (path, number, rule, message))
    if problems:
        print("%d include(s) break the layering rules" % len(problems))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
