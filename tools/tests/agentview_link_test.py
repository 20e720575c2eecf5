#!/usr/bin/env python3
"""The program links the agent view beside its stand-in (agentview/fake),
whose definitions are weak. Which one a call reaches depends on which archive
member the linker took first, so a change of link order can silently bring a
stand-in back. Checked on the linked program:

- every name both define is the agent view's own (a strong definition);
- no stand-in definition is left in the program under a function name the
  agent view defines with other arguments (the callers would still reach the
  recording stand-in).

Usage: agentview_link_test.py NM PROGRAM AGENTVIEW_ARCHIVE STANDIN_ARCHIVE
"""
import subprocess
import sys


def symbols(nm, path):
    """{mangled name: set of nm type letters} of the defined symbols."""
    out = subprocess.run([nm, "--defined-only", path], check=True, capture_output=True, text=True).stdout
    found = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3:
            found.setdefault(parts[2], set()).add(parts[1])
    return found


def function_name(names):
    """{mangled: demangled name without its arguments}."""
    names = sorted(names)
    if not names:
        return {}
    out = subprocess.run(["c++filt"], input="\n".join(names), check=True, capture_output=True, text=True).stdout
    return {m: d.split("(")[0] for m, d in zip(names, out.splitlines())}


def check(nm, program, real_archive, fake_archive):
    """The faults found, one line each."""
    real = {n for n, t in symbols(nm, real_archive).items() if t & {"T", "t"}}
    fake = {n for n, t in symbols(nm, fake_archive).items() if "W" in t}
    linked = symbols(nm, program)
    faults = []
    both = real & fake
    for name in sorted(both):
        if not linked.get(name, set()) & {"T", "t"}:
            faults.append("%s: the stand-in's definition is the program's" % name)
    # Functions only (the stand-in's containers' weak members say nothing).
    left = {n for n in fake - both if "W" in linked.get(n, set()) and n.startswith("_Z") and "Av" in n}
    base = function_name(left | real)
    real_bases = {base[n] for n in real}
    for name in sorted(left):
        if base[name].startswith("Av") and base[name] in real_bases:
            faults.append("%s: the program reaches the stand-in, the agent view defines %s otherwise" %
                          (name, base[name]))
    return faults, len(both)


def main(argv):
    if len(argv) != 5:
        print(__doc__)
        return 2
    faults, shared = check(*argv[1:])
    for fault in faults:
        print("FAIL: " + fault)
    if not shared and not faults:
        print("FAIL: the agent view and its stand-in share no name: nothing was checked")
        return 1
    print("%d names the agent view takes over from its stand-in" % shared)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
