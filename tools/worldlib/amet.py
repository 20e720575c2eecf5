"""The model effects file ("AMET", version 1): what each effect key adds to
a model's materials.

A file is a 76-byte header and its arrays. Numbers are 32-bit little-endian;
an offset marked rel counts bytes from the field that holds it (in an array
of rel offsets, from each element). Header words:

   0 "AMET"   4 version 1   8 size (below the file size)   12 flags (bit 0:
  references are archive file ids, else paths)   16 key count N   20 rel keys
  24 -   28 rel layered entries (N rel offsets)   32 reference count M
  36 rel references   40 rel binary blocks (N rel offsets, each to M records)
  44 -   48 rel constant names   52 texture count   56 rel textures
  60 colour count   64 rel colours   68 -   72 rel constant values

A layered entry is 28 bytes: flags, layer count L, then rel offsets to five
arrays of L words: operations (the file's numbering), texture sources
(0 colour, 1 texture, 2 none), indices, texture flags (the file's bits) and
coordinate sources. A binary record is 32 bytes: material (file id or rel
offset to a path, 0 for none), texture count T, rel sources (1 table, 2 the
material's own), rel indices, constant count C, rel name indices, rel kinds
(3 fixed, 4 the model's curve), rel value indices. Paths are zero-terminated
16-bit strings; constant names zero-terminated bytes; constant values four
floats."""

import struct

MAGIC = b"AMET"
VERSION = 1
HEADER = 76
FLAG_FILE_IDS = 0x1
# The archive id the client reads the file from.
FILE_ID = 0x325AF


def effect_key(ids):
    """The key of a set of up to four effect ids: sorted descending into
    bytes 0 to 3."""
    ids = sorted(ids, reverse=True)
    assert len(ids) <= 4 and all(1 <= i <= 255 for i in ids)
    key = 0
    for place, i in enumerate(ids):
        key |= i << (8 * place)
    return key


def _utf16z(text):
    return text.encode("utf-16-le") + b"\0\0"


class Effects:
    """An effects file being described. Layers are (op, source, index,
    flags, coordinate source) in the file's numbering; a binary record is
    None (no entry) or a dict with "material", "textures" [(source, index)]
    and "consts" [(name index, kind, value index)]."""

    def __init__(self, file_ids=True):
        self.file_ids = file_ids
        self.refs = []
        self.textures = []
        self.colors = []
        self.const_names = []
        self.const_values = []
        self.entries = {}  # key -> (flags, layers, records by reference)
        self.header_words = {24: 0, 44: 0, 68: 0}

    def add(self, key, flags=0, layers=(), records=None):
        self.entries[key] = (flags, list(layers), dict(records or {}))

    def _sorted_refs(self):
        if self.file_ids:
            return sorted(self.refs)
        return sorted(self.refs, key=lambda p: (p.lower(), p))

    def write(self):
        out = bytearray(HEADER)
        pending = []  # (field position, target) rel offsets

        def align():
            while len(out) % 4:
                out.append(0)

        def place(data):
            align()
            pos = len(out)
            out.extend(data)
            return pos

        def words(values, fmt="<I"):
            return b"".join(struct.pack(fmt, v) for v in values)

        def rel_array(targets):
            """An array of rel offsets to the given places."""
            pos = place(bytes(4 * len(targets)))
            for i, target in enumerate(targets):
                pending.append((pos + 4 * i, target))
            return pos

        def ref_or_path(value):
            return None if self.file_ids else place(_utf16z(value))

        keys = sorted(self.entries)
        refs = self._sorted_refs()
        header = {0: None, 4: VERSION, 12: FLAG_FILE_IDS if self.file_ids else 0, 16: len(keys), 32: len(refs),
                  52: len(self.textures), 60: len(self.colors)}
        header.update(self.header_words)
        rels = {}
        rels[20] = place(words(keys))
        if self.file_ids:
            rels[36] = place(words(refs))
            rels[56] = place(words(self.textures))
        else:
            rels[36] = rel_array([place(_utf16z(p)) for p in refs])
            rels[56] = rel_array([place(_utf16z(p)) for p in self.textures])
        rels[64] = place(words(self.colors))
        rels[48] = rel_array([place(name.encode("ascii") + b"\0") for name in self.const_names])
        rels[72] = place(b"".join(struct.pack("<4f", *v) for v in self.const_values))

        entry_places = []
        for key in keys:
            flags, layers, _ = self.entries[key]
            arrays = [place(words([layer[col] for layer in layers], "<i" if col == 4 else "<I"))
                      for col in range(5)]
            pos = place(words([flags, len(layers)]) + bytes(20))
            for i, target in enumerate(arrays):
                pending.append((pos + 8 + 4 * i, target))
            entry_places.append(pos)
        rels[28] = rel_array(entry_places)

        block_places = []
        for key in keys:
            records = self.entries[key][2]
            parts = []
            for ref in refs:
                rec = records.get(ref)
                if rec is None:
                    parts.append(None)
                    continue
                material = rec["material"]
                material_place = ref_or_path(material) if material else None
                textures = rec.get("textures", [])
                consts = rec.get("consts", [])
                arrays = [place(words([t[0] for t in textures])), place(words([t[1] for t in textures])),
                          place(words([c[0] for c in consts])), place(words([c[1] for c in consts])),
                          place(words([c[2] for c in consts]))]
                parts.append((material, material_place, len(textures), len(consts), arrays))
            block = place(bytes(32 * len(refs)))
            for r, part in enumerate(parts):
                rec = block + 32 * r
                if part is None:
                    continue
                material, material_place, tex_count, const_count, arrays = part
                if material_place is not None:
                    pending.append((rec, material_place))
                elif self.file_ids:
                    struct.pack_into("<I", out, rec, material)
                struct.pack_into("<I", out, rec + 4, tex_count)
                struct.pack_into("<I", out, rec + 16, const_count)
                for field, target in zip((8, 12, 20, 24, 28), arrays):
                    pending.append((rec + field, target))
            block_places.append(block)
        rels[40] = rel_array(block_places)

        for field, target in rels.items():
            pending.append((field, target))
        for field, target in pending:
            struct.pack_into("<i", out, field, target - field)
        out[0:4] = MAGIC
        for field, value in header.items():
            if value is not None:
                struct.pack_into("<I", out, field, value)
        struct.pack_into("<I", out, 8, len(out) - 1)
        return bytes(out)


# ---------------------------------------------------------------------------
# The world's file: archive references to its textures and material files.

# Effect ids the world's models are given.
GLOW, FROST, SELECTED = 5, 9, 12

# The world's textures and material files (textures.py, amatwriter.py).
STONE, LEAF, GLASS, BANNER = 10050, 10051, 10052, 10053
GROUND, WATER, SKIN = 10055, 10056, 10057

# File operations and flags the world uses.
FILE_OP_LOAD, FILE_OP_ADD, FILE_OP_MODULATE = 0, 1, 6
FILE_FLAG_ADD_ARG, FILE_FLAG_COLOR_CONSTANT = 0x1, 0x4


def world():
    """The world's effects file, at archive id 0x325af."""
    e = Effects(file_ids=True)
    e.refs = [GROUND, SKIN, WATER]
    e.textures = [GLASS, LEAF]
    e.colors = [0xFF30C0FF, 0x8040FF40]
    e.const_names = ["mdlGlowColor", "mdlGlowExtrude"]
    e.const_values = [(0.2, 0.75, 1.0, 1.0), (1.5, 0.0, 0.0, 0.0)]
    skin_glow = {"material": SKIN, "textures": [(2, 0), (1, 0)],
                 "consts": [(0, 3, 0), (1, 3, 1), (0, 4, 0)]}
    # The fade set and the impostor set keep the materials as they are.
    for key in (1, 2):
        e.add(key, records={ref: {"material": ref, "textures": [(2, 0)]} for ref in e.refs})
    e.add(effect_key([GLOW]), flags=0x1,
          layers=[(FILE_OP_ADD, 0, 0, FILE_FLAG_ADD_ARG | FILE_FLAG_COLOR_CONSTANT, 0)],
          records={SKIN: skin_glow, GROUND: {"material": GROUND, "textures": [(2, 0), (2, 1)]}})
    e.add(effect_key([FROST]), flags=0x2,
          layers=[(FILE_OP_MODULATE, 1, 0, 0, -1), (FILE_OP_ADD, 2, 0, 0, 0)],
          records={WATER: {"material": WATER, "textures": [(1, 1)]}})
    e.add(effect_key([FROST, GLOW]), flags=0x3,
          layers=[(FILE_OP_ADD, 0, 1, 0, 0)],
          records={SKIN: skin_glow})
    e.add(effect_key([SELECTED]), flags=0x1, layers=[(FILE_OP_LOAD, 0, 1, 0, 1)])
    return e.write()
