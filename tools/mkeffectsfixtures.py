#!/usr/bin/env python3
"""Writes model effects files with the world's writer (tools/worldlib/amet.py)
and what a reader must find in them, for the model module's tests.

Usage: tools/mkeffectsfixtures.py OUT

OUT receives:
  world.amet              the world's effects file (archive references)
  paths.amet              a file of path references
  broken-<knob>.amet      a file broken by one knob: a reader refuses it
  expected.txt            one fact per line, words separated by spaces:
    file NAME FLAGS KEYS REFS TEXTURES COLOURS
    key NAME I KEY FLAGS LAYERS
    layer NAME K I OP SOURCE INDEX FLAGS COORD   converted to the graphics
                                                 core's numbering
    ref NAME I VALUE                             file id, or path
    texture NAME I VALUE
    binary NAME K R PRESENT MATERIAL TEXTURES CONSTS
    bintex NAME K R I SOURCE INDEX
    const NAME K R I NAME KIND VALUE             the constant's name is
                                                 "-" unless its kind is 3
    value NAME I V0 V1 V2 V3
    broken KNOB
"""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from worldlib import amet  # noqa: E402

# The file's operation numbering against the graphics core's.
OPS = [0, 3, 4, 5, 7, 8, 13, 14, 1, 2, 9, 10, 6]
# File texture-flag bits and the graphics core's.
FLAG_BITS = [(0x1, 0x1), (0x2, 0x2), (0x4, 0x8), (0x8, 0x20), (0x10, 0x200000), (0x20, 0x40000), (0x40, 0x800),
             (0x80, 0x80), (0x100, 0x100), (0x200, 0x200), (0x400, 0x400), (0x800, 0x10), (0x1000, 0x40),
             (0x2000, 0x4000), (0x4000, 0x8000), (0x8000, 0x20000), (0x10000, 0x80000)]


def convert_op(op):
    return OPS[op] if 0 <= op < len(OPS) else 0


def convert_flags(bits):
    out = 0
    for file_bit, gr_bit in FLAG_BITS:
        if bits & file_bit:
            out |= gr_bit
    # Contradicting pairs cancel; an argument without a combining op, or
    # the reverse, is dropped.
    for pair in (0x3, 0x28, 0x50):
        if out & pair == pair:
            out &= ~pair
    if not out & 0x3:
        out &= ~0x78
    if not out & 0x78:
        out &= ~0x3
    return out


def paths_file():
    e = amet.Effects(file_ids=False)
    e.refs = ["\\materials\\Zeta.amat", "\\materials\\alpha.amat", "\\materials\\beta.amat"]
    e.textures = ["textures\\glow.dds", "\\textures\\rim.dds"]
    e.colors = [0xFFFF0000]
    e.const_names = ["grConstColor"]
    e.const_values = [(1.0, 0.5, 0.25, 1.0)]
    e.add(amet.effect_key([3]), flags=0x2,
          layers=[(12, 0, 0, 0x5, -2), (13, 1, 1, 0x3, 0), (4, 2, 7, 0x11, -3)],
          records={"\\materials\\alpha.amat": {"material": "\\effects\\alpha-lit.amat",
                                                "textures": [(1, 1), (2, 0)], "consts": [(0, 3, 0), (5, 4, 2)]},
                   "\\materials\\Zeta.amat": {"material": ""}})
    e.add(amet.effect_key([7, 3]))
    return e


def world_effects():
    """The world's file rebuilt as a description (same as amet.world())."""
    return amet.world()


def describe(name, e, lines):
    keys = sorted(e.entries)
    refs = e._sorted_refs()
    lines.append("file %s %d %d %d %d %d" % (name, 1 if e.file_ids else 0, len(keys), len(refs), len(e.textures),
                                          len(e.colors)))
    for i, ref in enumerate(refs):
        lines.append("ref %s %d %s" % (name, i, ref))
    for i, tex in enumerate(e.textures):
        lines.append("texture %s %d %s" % (name, i, tex))
    for i, v in enumerate(e.const_values):
        lines.append("value %s %d %r %r %r %r" % ((name, i) + tuple(struct.unpack("<4f", struct.pack("<4f", *v)))))
    for k, key in enumerate(keys):
        flags, layers, records = e.entries[key]
        lines.append("key %s %d %d %d %d" % (name, k, key, flags, len(layers)))
        for i, (op, source, index, bits, coord) in enumerate(layers):
            lines.append("layer %s %d %d %d %d %d %d %d" % (name, k, i, convert_op(op), source, index,
                                                          convert_flags(bits), coord))
        for r, ref in enumerate(refs):
            rec = records.get(ref)
            if rec is None or not rec["material"]:
                lines.append("binary %s %d %d 0 - 0 0" % (name, k, r))
                continue
            textures, consts = rec.get("textures", []), rec.get("consts", [])
            lines.append("binary %s %d %d 1 %s %d %d" % (name, k, r, rec["material"], len(textures), len(consts)))
            for i, (source, index) in enumerate(textures):
                lines.append("bintex %s %d %d %d %d %d" % (name, k, r, i, source, index))
            for i, (n, kind, value) in enumerate(consts):
                label = e.const_names[n] if kind == 3 else "-"
                lines.append("const %s %d %d %d %s %d %d" % (name, k, r, i, label, kind, value))


def world_description():
    """The world's writer's description: its write() must equal amet.world()."""
    e = amet.Effects(file_ids=True)
    captured = {}
    original = amet.Effects.write

    def capture(self):
        captured["e"] = self
        return original(self)

    amet.Effects.write = capture
    try:
        data = amet.world()
    finally:
        amet.Effects.write = original
    return captured.get("e", e), data


def broken():
    """(knob, bytes) of files a reader refuses."""
    out = []

    def knob(name, build):
        e = paths_file()
        data = build(e)
        out.append((name, data))

    world = amet.world()
    out.append(("twelve-bytes", world[:12]))
    size_equal = bytearray(world)
    struct.pack_into("<I", size_equal, 8, len(world))
    out.append(("size-equal", bytes(size_equal)))
    out.append(("header-cut", world[:40]))
    wrong_version = bytearray(world)
    struct.pack_into("<I", wrong_version, 4, 2)
    out.append(("version", bytes(wrong_version)))
    for field, name in ((20, "keys-offset"), (28, "entries-offset"), (36, "refs-offset"), (40, "blocks-offset"),
                        (56, "textures-offset"), (64, "colours-offset")):
        bad = bytearray(world)
        struct.pack_into("<i", bad, field, len(world))
        out.append((name, bytes(bad)))
    def world_with(change):
        e, _ = world_description()
        change(e)
        return e.write()

    out.append(("texture-id-zero", world_with(lambda e: e.textures.__setitem__(0, 0))))
    out.append(("texture-id-unnamed", world_with(lambda e: e.textures.__setitem__(1, 0xFE010001))))
    out.append(("material-id-unnamed",
                world_with(lambda e: e.add(amet.effect_key([201]), records={amet.SKIN: {"material": 0xFFFFFFFF}}))))
    huge = bytearray(world)
    struct.pack_into("<I", huge, 16, 0x40000000)
    out.append(("key-count", bytes(huge)))

    def with_layer(layer):
        def build(e):
            e.add(amet.effect_key([200]), layers=[layer])
            return e.write()
        return build

    knob("colour-index", with_layer((0, 0, 1, 0, 0)))
    knob("texture-index", with_layer((0, 1, 2, 0, 0)))
    knob("layer-source", with_layer((0, 3, 0, 0, 0)))
    knob("coordinate-source", with_layer((0, 2, 0, 0, -4)))

    def with_record(record):
        def build(e):
            e.add(amet.effect_key([200]), records={"\\materials\\beta.amat": record})
            return e.write()
        return build

    knob("binary-source", with_record({"material": "\\x.amat", "textures": [(3, 0)]}))
    knob("binary-texture-index", with_record({"material": "\\x.amat", "textures": [(1, 2)]}))
    knob("constant-name", with_record({"material": "\\x.amat", "consts": [(1, 3, 0)]}))
    knob("constant-value", with_record({"material": "\\x.amat", "consts": [(0, 3, 0x10000000)]}))

    def unsorted(e):
        e._sorted_refs = lambda: list(e.refs)  # noqa: E731
        e.refs = ["\\b.amat", "\\a.amat"]
        return e.write()

    knob("references-order", unsorted)

    def no_separator(e):
        e.refs = ["a.amat", "\\b.amat"]
        return e.write()

    knob("reference-without-separator", no_separator)

    def keys_down(e):
        data = bytearray(e.write())
        keys = struct.unpack_from("<i", data, 20)[0] + 20
        a, b = struct.unpack_from("<II", data, keys)
        struct.pack_into("<II", data, keys, b, a)
        return bytes(data)

    knob("keys-order", keys_down)

    def layer_count(e):
        data = bytearray(e.write())
        entries = struct.unpack_from("<i", data, 28)[0] + 28
        entry = struct.unpack_from("<i", data, entries)[0] + entries
        struct.pack_into("<I", data, entry + 4, 0x10000000)
        return bytes(data)

    knob("layer-count", layer_count)

    def path_unterminated(e):
        data = bytearray(e.write())
        # The last bytes of the file become a path reference without its end.
        refs = struct.unpack_from("<i", data, 36)[0] + 36
        data += "abc".encode("utf-16-le")
        struct.pack_into("<i", data, refs, len(data) - 6 - refs)
        return bytes(data)

    knob("path-unterminated", path_unterminated)
    return out


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    lines = []
    world, data = world_description()
    with open(os.path.join(folder, "world.amet"), "wb") as f:
        f.write(data)
    describe("world", world, lines)
    paths = paths_file()
    with open(os.path.join(folder, "paths.amet"), "wb") as f:
        f.write(paths.write())
    describe("paths", paths, lines)
    for name, data in broken():
        with open(os.path.join(folder, "broken-%s.amet" % name), "wb") as f:
            f.write(data)
        lines.append("broken %s" % name)
    with open(os.path.join(folder, "expected.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
